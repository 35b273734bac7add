"""How sharp a picture's edges are: the energy of the steps between neighbouring pixels' brightness
inside a window. A picture scaled up from fewer pixels spreads each edge over more, smaller steps."""
import subprocess

from support.x_session import Picture


def load(path):
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True, check=True,
                          timeout=30).stdout.split()
    raw = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], capture_output=True, check=True,
                         timeout=30).stdout
    return Picture(int(size[0]), int(size[1]), raw)


def scaled_onto(path, size, background, canvas, at, out):
    """The picture in `path` scaled to `size` (smoothly, as a browser scales up), on a plain canvas."""
    width, height = size
    subprocess.run(["convert", "-size", f"{canvas[0]}x{canvas[1]}", f"xc:{background}",
                    "(", str(path), "-filter", "Triangle", "-resize", f"{width}x{height}!", ")",
                    "-geometry", f"+{at[0]}+{at[1]}", "-composite", str(out)], check=True, timeout=30)
    return load(out)


def box_of(picture, matches, region):
    """The bounding box (left, top, right, bottom) of the pixels inside region that match, or None."""
    left, top, right, bottom = region
    xs, ys = [], []
    for y in range(top, min(bottom, picture.height)):
        for x in range(left, min(right, picture.width)):
            i = 3 * (y * picture.width + x)
            if matches(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def edge_energy(picture, window):
    left, top, right, bottom = window
    rgb, width = picture.rgb, picture.width

    def brightness(x, y):
        i = 3 * (y * width + x)
        return 0.299 * rgb[i] + 0.587 * rgb[i + 1] + 0.114 * rgb[i + 2]

    energy = 0.0
    for y in range(top, bottom - 1):
        for x in range(left, right - 1):
            here = brightness(x, y)
            energy += (here - brightness(x + 1, y)) ** 2 + (here - brightness(x, y + 1)) ** 2
    return energy
