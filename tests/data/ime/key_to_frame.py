# Measures how long keys take to reach the screen: for each of COUNT presses of KEY (a keysym
# name), the key goes to the X server (XTEST), and the window's pixels are read until they
# differ from before. Prints the times in milliseconds, then "median N". Reading the pixels takes
# about a millisecond, so the times are those of the game, not of the measuring.
# Run by the system python: python3 key_to_frame.py WINDOW COUNT KEY BOUND_SECONDS
import ctypes
import ctypes.util
import sys
import time

window, count, key, bound = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
attributes = (ctypes.c_int * 64)()
x11.XGetWindowAttributes(display, window, attributes)
width, height = attributes[2], attributes[3]
keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))


def pixels():
    image = x11.XGetImage(display, window, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        sys.exit("the window cannot be read")
    header = XImage.from_address(image)
    data = ctypes.string_at(header.data, header.bytes_per_line * header.height)
    header.destroy_image(image)
    return data


times = []
for _ in range(count):
    before = pixels()
    start = time.monotonic()
    xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
    xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
    x11.XFlush(display)
    while pixels() == before:
        if time.monotonic() - start > bound:
            sys.exit("a key was not drawn")
    times.append((time.monotonic() - start) * 1000)
    # The next key comes once this one has been drawn and the game has settled.
    time.sleep(0.05)
print(" ".join("%.0f" % t for t in times))
print("median %.0f" % sorted(times)[len(times) // 2])
