"""The tests' Python harness, a module for each concern: checks (the faults a
check raises), waiting (deadlines, and stopping a process), processes (what
/proc tells of Wine's processes), probe (the client of probe.exe), desktops
(the program on a desktop, the host's differences behind what a desktop can
do), pictures, triangle (the triangle's geometry), keymap (the X server's
keymap), caches (Wine's caches), counted (checks counted rather than
raised) and repo (every path into the repository and its tools)."""
