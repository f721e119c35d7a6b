"""The pointer moved and pressed by the X server itself (the XTest extension), as a person's mouse: the
engine then sees what it sees of a real pointer, the elements under it added and removed included, where
WebDriver's pointer actions are dispatched to the page by the engine's automation.

    pointer = RealPointer(driver)   # learns where the page stands on the screen
    pointer.move_to(x, y)           # CSS pixels from the page's top left
    pointer.click()

The display is the one in DISPLAY, the application's; a page zoom other than 1 is not allowed for.
"""

import ctypes

_x11 = ctypes.CDLL("libX11.so.6")
_xtest = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def _send(*events):
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display to move the pointer on")
    try:
        for event in events:
            event(display)
        # Returns once the server has them.
        _x11.XSync(display, False)
    finally:
        _x11.XCloseDisplay(display)


def _motion(x, y):
    return lambda display: _xtest.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)


def _button(button, pressed):
    return lambda display: _xtest.XTestFakeButtonEvent(display, button, pressed, 0)


# Where the page last saw the pointer, kept by the page itself from every mouse move it is given.
WATCH = r"""
if (!window.e2ePointer) {
  window.e2ePointer = {x: null, y: null, moves: 0};
  addEventListener('mousemove', (e) => {
    window.e2ePointer.x = e.clientX; window.e2ePointer.y = e.clientY; window.e2ePointer.moves += 1;
  }, true);
}
return window.e2ePointer.moves;
"""
SEEN_AT = "const p = window.e2ePointer; return p.moves > arguments[0] && p.x === arguments[1] && p.y === arguments[2]" \
          " ? true : null;"
SEEN_AFTER = "const p = window.e2ePointer; return p.moves > arguments[0] ? [p.x, p.y] : null;"


class RealPointer:
    def __init__(self, driver, wait=30):
        self.driver = driver
        self.wait = wait
        # A point well inside any window the tests open: the page's place on the screen is read from what the page
        # sees of a move there.
        moves = driver.execute(WATCH)
        _send(_motion(300, 300))
        seen = driver.wait_for(SEEN_AFTER, [moves], wait=wait)
        self.offset = (300 - seen[0], 300 - seen[1])

    def move_to(self, x, y):
        """Moves the pointer to the page's point (x, y) and returns once the page saw it there."""
        x, y = round(x), round(y)
        moves = self.driver.execute(WATCH)
        _send(_motion(x + self.offset[0], y + self.offset[1]))
        try:
            self.driver.wait_for(SEEN_AT, [moves, x, y], wait=self.wait)
        except Exception as failure:
            seen = self.driver.execute("return window.e2ePointer;")
            raise AssertionError("the page saw the pointer at %s, not at (%d, %d) (offset %s)"
                                 % (seen, x, y, self.offset)) from failure

    def click(self, button=1):
        """Presses and releases a button where the pointer is."""
        _send(_button(button, True), _button(button, False))
