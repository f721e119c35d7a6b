"""Key presses made by the X server itself (the XTest extension), for keys a
person's keyboard sends where WebDriver's cannot reach: the driver hands its
keys to the page, while the list a native select opens is the engine's own
menu, which takes the keyboard while it is open.

    press("space")           # on a focused select: its list opens
    press("Down", "Return")  # in the open list: the next option, chosen

Names are X key symbols. The display is the one in DISPLAY, the application's.
Once the menu has had the keyboard, the driver's next key press does not reach
the page (only its release does): keys after it are pressed here too.
"""

import ctypes

_x11 = ctypes.CDLL("libX11.so.6")
_xtest = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def press(*names):
    """Presses and releases each key in turn, where the X server sends the keyboard now."""
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display to press keys on")
    try:
        for name in names:
            code = _x11.XKeysymToKeycode(display, _x11.XStringToKeysym(name.encode()))
            if not code:
                raise ValueError("no key for %r" % name)
            _xtest.XTestFakeKeyEvent(display, code, True, 0)
            _xtest.XTestFakeKeyEvent(display, code, False, 0)
        # Returns once the server has them.
        _x11.XSync(display, False)
    finally:
        _x11.XCloseDisplay(display)


def chord(*names):
    """Holds the keys down in their order and releases them in reverse (e.g. chord("Alt_L", "t"))."""
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display to press keys on")
    try:
        codes = []
        for name in names:
            code = _x11.XKeysymToKeycode(display, _x11.XStringToKeysym(name.encode()))
            if not code:
                raise ValueError("no key for %r" % name)
            codes.append(code)
        for code in codes:
            _xtest.XTestFakeKeyEvent(display, code, True, 0)
        for code in reversed(codes):
            _xtest.XTestFakeKeyEvent(display, code, False, 0)
        _x11.XSync(display, False)
    finally:
        _x11.XCloseDisplay(display)
