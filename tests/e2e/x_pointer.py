"""The pointer moved, pressed and its wheel turned by the X server itself (the
XTest extension), as a person's mouse does: the engine gets the motion, the
buttons and the wheel's notches (buttons 4 and 5) from the display, not from the
driver, and scrolls the page its own way, without a scroll event the page could
tell from a person's; the elements under it added and removed are the engine's
own business too, where WebDriver's pointer actions are dispatched by the
engine's automation.

    origin = x_pointer.viewport_origin(driver)  # where the page's (0, 0) is on the screen
    x_pointer.move(origin[0] + 400, origin[1] + 300)
    x_pointer.wheel(4)                            # four notches down; wheel(-2): two up
    x_pointer.click()                             # the first button pressed and released where it is

    pointer = x_pointer.RealPointer(driver)       # the same in the page's CSS pixels (a page zoom of 1)
    pointer.move_to(x, y)                         # returns once the page felt the pointer there
    pointer.click()

Coordinates are the screen's (the display in DISPLAY, the application's). Like
x_keys, whose keys go where the X server sends the keyboard (the window under
the pointer while no window manager places the focus).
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

# The wheel's buttons: a notch up, a notch down.
WHEEL_UP, WHEEL_DOWN = 4, 5


def _with_display(act):
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display for the pointer")
    try:
        act(display)
        # Returns once the server has the events.
        _x11.XSync(display, False)
    finally:
        _x11.XCloseDisplay(display)


def move(x, y):
    """Moves the pointer to the screen's point (x, y)."""
    _with_display(lambda display: _xtest.XTestFakeMotionEvent(display, -1, int(x), int(y), 0))


def wheel(notches):
    """Turns the wheel where the pointer is: `notches` down (negative: up), each a press and release of its button."""
    button = WHEEL_DOWN if notches > 0 else WHEEL_UP

    def turn(display):
        for _ in range(abs(notches)):
            _xtest.XTestFakeButtonEvent(display, button, True, 0)
            _xtest.XTestFakeButtonEvent(display, button, False, 0)

    _with_display(turn)


# Notes the client point of the page's last pointer motion (the listener is set once).
_LAST_MOTION = r"""
if (!window.__xPointerHeard) {
  window.__xPointerHeard = true;
  addEventListener('mousemove', (e) => { window.__xPointerAt = [e.clientX, e.clientY]; }, true);
}
const at = window.__xPointerAt || null;
window.__xPointerAt = null;
return at;
"""


def viewport_origin(driver, wait=30.0):
    """Where the page's point (0, 0) is on the screen: the pointer is moved to two points of the window, and the page
    says where it felt it (the second motion, whose client point is known apart from the first's)."""
    rect = driver.window_rect()
    driver.execute(_LAST_MOTION)
    origin = None
    for dx, dy in ((rect["width"] // 2, rect["height"] // 2), (rect["width"] // 2 + 7, rect["height"] // 2 + 5)):
        sx, sy = rect["x"] + dx, rect["y"] + dy
        move(sx, sy)
        client = driver.wait_for(_LAST_MOTION, wait=wait)
        origin = (sx - client[0], sy - client[1])
    return origin


def click(button=1):
    """Presses and releases a button where the pointer is."""

    def press(display):
        _xtest.XTestFakeButtonEvent(display, button, True, 0)
        _xtest.XTestFakeButtonEvent(display, button, False, 0)

    _with_display(press)


# Where the page last felt the pointer, kept by the page from every mouse move it is given.
_WATCH = r"""
if (!window.e2ePointer) {
  window.e2ePointer = {x: null, y: null, moves: 0};
  addEventListener('mousemove', (e) => {
    window.e2ePointer.x = e.clientX; window.e2ePointer.y = e.clientY; window.e2ePointer.moves += 1;
  }, true);
}
return window.e2ePointer.moves;
"""
_SEEN_AT = "const p = window.e2ePointer; return p.moves > arguments[0] && p.x === arguments[1] && p.y === arguments[2]" \
           " ? true : null;"


class RealPointer:
    """The X pointer in the page's CSS pixels from its top left."""

    def __init__(self, driver, wait=30.0):
        self.driver = driver
        self.wait = wait
        self.origin = viewport_origin(driver, wait=wait)

    def move_to(self, x, y):
        """Moves the pointer to the page's point (x, y) and returns once the page felt it there."""
        x, y = round(x), round(y)
        moves = self.driver.execute(_WATCH)
        move(self.origin[0] + x, self.origin[1] + y)
        try:
            self.driver.wait_for(_SEEN_AT, [moves, x, y], wait=self.wait)
        except Exception as failure:
            seen = self.driver.execute("return window.e2ePointer;")
            raise AssertionError("the page felt the pointer at %s, not at (%d, %d) (its origin on the screen: %s)"
                                 % (seen, x, y, self.origin)) from failure

    def click(self, button=1):
        click(button)
