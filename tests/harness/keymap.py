"""The X server's keymap, read through Xlib by ctypes: what a session's
keyboard layout gives each key."""
import ctypes

from .checks import check


class XKeymap:
    """The session's X keymap, read through Xlib."""

    def __init__(self, display):
        self.ctypes = ctypes
        xlib = self.xlib = ctypes.CDLL('libX11.so.6')
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        xlib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int)]
        xlib.XKeysymToString.restype = ctypes.c_char_p
        xlib.XKeysymToString.argtypes = [ctypes.c_ulong]
        xlib.XFree.argtypes = [ctypes.c_void_p]
        self.display = xlib.XOpenDisplay(display.encode())
        check(self.display, f'cannot open the X display {display}')

    def key_symbols(self, keycode):
        xlib, ctypes = self.xlib, self.ctypes
        per_key = ctypes.c_int()
        symbols = xlib.XGetKeyboardMapping(self.display, keycode, 1, ctypes.byref(per_key))
        check(bool(symbols), f'the X server gave no keysyms for keycode {keycode}')
        try:
            names = [(xlib.XKeysymToString(symbols[i]) or b'?').decode() if symbols[i] else 'NoSymbol'
                     for i in range(per_key.value)]
        finally:
            xlib.XFree(symbols)
        return names
