"""The yellow triangle's geometry in a picture of the client area: its size,
centre, corner direction and shape, and the sizes the view gives it."""
import cmath
import math

from .checks import check


class Triangle:
    """The yellow shape of a client-area picture, with y pointing up."""

    def __init__(self, picture):
        # A triangle is convex: each row's yellow pixels are one run, and the
        # sums over a run of x, x squared and x cubed have closed forms. A row
        # whose yellow pixels are not one run is summed pixel by pixel.
        rows = []  # (y, [pixels, sum of x, of x squared, of x cubed]), rows with yellow
        yellow = b'\xff\xff\x00'
        width = picture.width
        for row in range(picture.height):
            line = picture.rgb[3 * row * width:3 * (row + 1) * width]
            first = aligned_find(line, yellow)
            if first is None:
                continue
            last = aligned_rfind(line, yellow)
            if line[3 * first:3 * last + 3] == yellow * (last - first + 1):
                power = run_power_sums(first, last)
            else:
                xs = [x for x in range(first, last + 1) if line[3 * x:3 * x + 3] == yellow]
                power = [float(len(xs)), float(sum(xs)), float(sum(x * x for x in xs)),
                         float(sum(x ** 3 for x in xs))]
            rows.append((picture.height - 1 - row, power))
        count = sum(power[0] for _, power in rows)
        self.pixels = int(count)
        check(self.pixels > 0, 'no yellow triangle in the picture')
        cx = sum(power[1] for _, power in rows) / count
        cy = sum(y * power[0] for y, power in rows) / count
        self.centre = (cx, cy)
        # Corners lie farthest out: the sum of (dx + i dy)^3 points along three
        # times their direction. A turn by 120 degrees gives the same picture.
        moment = 0j
        xx = yy = xy = 0.0
        for y, (n, s1, s2, s3) in rows:
            dy = y - cy
            # Sums over the row of dx, dx^2 and dx^3 with dx = x - cx.
            d1 = s1 - n * cx
            d2 = s2 - 2 * cx * s1 + n * cx * cx
            d3 = s3 - 3 * cx * s2 + 3 * cx * cx * s1 - n * cx ** 3
            moment += complex(d3 - 3 * d1 * dy * dy, 3 * d2 * dy - n * dy ** 3)
            xx += d2
            yy += n * dy * dy
            xy += d1 * dy
        self.corner = math.degrees(cmath.phase(moment)) / 3 % 120
        # An equilateral triangle's second moments are the same in every
        # direction, whatever its angle; stretching it makes them differ.
        self.anisotropy = math.hypot(xx - yy, 2 * xy) / (xx + yy)


def aligned_find(line, pixel):
    """The first pixel of a row of RGB bytes that has the given colour."""
    at = line.find(pixel)
    while at >= 0 and at % 3:
        at = line.find(pixel, at + 1)
    return at // 3 if at >= 0 else None


def aligned_rfind(line, pixel):
    at = line.rfind(pixel)
    while at >= 0 and at % 3:
        at = line.rfind(pixel, 0, at + 2)
    return at // 3 if at >= 0 else None


def run_power_sums(first, last):
    """Count and sums of x, x^2 and x^3 for x from first to last."""
    def up_to(n):  # sums for x from 0 to n
        return [n + 1, n * (n + 1) / 2, n * (n + 1) * (2 * n + 1) / 6, (n * (n + 1) / 2) ** 2]
    high = up_to(last)
    low = up_to(first - 1) if first > 0 else [0, 0, 0, 0]
    return [float(h - l) for h, l in zip(high, low)]


def side_for_height(client_height):
    """The triangle's side is 1.2 units of a view two units high."""
    return 1.2 * client_height / 2


def area_for_height(client_height):
    return math.sqrt(3) / 4 * side_for_height(client_height) ** 2


def turn_between(earlier, later):
    """Counter-clockwise turn from one corner direction to the next, taking
    the smaller of the possible readings (-60 to 60 degrees)."""
    return (later - earlier + 60) % 120 - 60
