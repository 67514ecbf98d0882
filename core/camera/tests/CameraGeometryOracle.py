"""Expected results of the camera's angle geometry, computed independently of the C++ code.

Prints one line per case; the first letter says what it checks, then the inputs, "->" and the
expected outputs:
  S W H a -> w h                                  size turned by a mount angle
  R x y W H a -> x y                              point turned by a mount angle
  P h v W H a pan tilt hv_ vv_ hv vv -> ok x y     angle pair to picture point
  A x y W H a pan tilt hv_ vv_ hv vv -> h v        picture point to angle pair
  K n type data h,v ...                            mask n of the masks the M and G lines use
  M W H a pan tilt hv_ vv_ hv vv -> n:kind:value:x,y;... | ...   mask polygons that touch the picture
  G W H mount flip pan tilt hv_ vv_ hv vv -> x,y;... | ...       one polygon per mask
(hv_ and vv_ are the view angles of the camera position, hv and vv the camera's own.)

Integer arithmetic is C's: division and remainder truncate toward zero. Floating point is
IEEE double evaluated left to right as the formulas are written. Beyond the formulas, the
projection refuses what it cannot place instead of dividing by zero or wrapping: no viewing
angle (hv or vv 0 without view angles), a point 2^28 pixels or more out on either path, and
a sine just past 1 is taken as 1.
"""

import itertools
import math

FAR_OUT = 2 ** 28
TWO_PI = 2 * math.pi


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def cmod(a, b):
    r = abs(a) % abs(b)
    return -r if a < 0 else r


def int32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def radians(units):
    return float(units) * TWO_PI / 10000 / 360


def units(rad):
    return int(rad * 10000 * 360 / TWO_PI)


def turn(angle):
    return cmod(angle + 720, 360)


def rotate_size(w, h, angle):
    return (h, w) if turn(angle) in (90, 270) else (w, h)


def rotate_point(x, y, w, h, angle):
    a = turn(angle)
    if a == 90:
        return int32(w - y), int32(x)
    if a == 180:
        return int32(w - x), int32(h - y)
    if a == 270:
        return int32(y), int32(h - x)
    return x, y


def angle_to_point(h, v, w0, h0, a, pan, tilt, hv_, vv_, hv, vv):
    """(ok, x, y)."""
    w, hh = (h0, w0) if a != 0 and turn(a) in (90, 270) else (w0, h0)
    if hv_ < 1 or vv_ < 1:
        hvx = cdiv(hv * 10000, 100)
        vvx = cdiv(vv * hvx, hv) if hv != 0 else 0
        if hvx == 0 or vvx == 0:
            return False, 0, 0
        x = cdiv(w, 2) + cdiv(w * h, hvx)
        y = cdiv(hh, 2) - cdiv(hh * v, vvx)
    else:
        lam = radians(v)
        phi = radians(h - pan)
        t = radians(tilt)
        e = math.cos(lam) * math.cos(phi)
        f = math.cos(t) * e + math.sin(t) * math.sin(lam)
        if not f > 0:
            return False, 0, 0
        x = (math.cos(lam) * math.sin(phi) / f) * w / 2 / math.tan(radians(hv_) / 2) + cdiv(w, 2)
        if not abs(x) < FAR_OUT:
            return False, 0, 0
        y = cdiv(hh, 2) - ((math.sin(lam) * math.cos(t) - e * math.sin(t)) / f) * hh / 2 / \
            math.tan(radians(vv_) / 2)
    if not abs(x) < FAR_OUT or not abs(y) < FAR_OUT:
        return False, 0, 0
    px, py = int(x), int(y)
    if a != 0:
        px, py = rotate_point(px, py, w0, h0, a)
    return True, px, py


def asin1(value):
    return math.asin(min(1.0, max(-1.0, value)))


def point_to_angle(x, y, w0, h0, a, pan, tilt, hv_, vv_, hv, vv):
    if w0 <= 0 or h0 <= 0:
        return 0, 0
    back = cmod(720 - a, 360)
    w, hh = w0, h0
    if back != 0:
        w, hh = rotate_size(w0, h0, back)
        x, y = rotate_point(x, y, w, hh, back)
    if hv_ > 0 and vv_ > 0:
        big_x = math.tan(radians(hv_) / 2) * (x - cdiv(w, 2)) / w * 2
        big_y = -math.tan(radians(vv_) / 2) * (y - cdiv(hh, 2)) / hh * 2
        n = 1 / math.sqrt(big_x * big_x + big_y * big_y + 1)
        dx, dy, dz = n * big_x, n * big_y, n
        o = -radians(tilt)
        z = math.sin(o) * dy + math.cos(o) * dz
        vertical = asin1(math.cos(o) * dy - math.sin(o) * dz)
        c = math.cos(vertical)
        p = radians(pan)
        horizontal = asin1((math.sin(p) * z + math.cos(p) * dx) / c) if c != 0 else 0
        if math.cos(p) * z - math.sin(p) * dx < 0 and horizontal != 0:
            horizontal = math.pi - horizontal if horizontal > 0 else -math.pi - horizontal
        return units(horizontal), units(vertical)
    if hv == 0:
        return 0, 0
    hvx = cdiv(hv * 10000, 100)
    return int32(cdiv((x - cdiv(w, 2)) * hvx, w)), int32(cdiv(cdiv(vv * hvx, hv) * (cdiv(hh, 2) - y), hh))


def mask_polygons(masks, w, h, a, pan, tilt, hv_, vv_, hv, vv):
    if hv == 0 and vv == 0:
        hv, vv = 4500, 3375
    kept = []
    for n, (mask_type, data, corners) in enumerate(masks):
        points = []
        for ch, cv in corners:
            ok, x, y = angle_to_point(ch, cv, w, h, a, pan, tilt, hv_, vv_, hv, vv)
            if not ok:
                break
            points.append((x, y))
        if not corners or len(points) != len(corners):
            continue
        left, right = min(p[0] for p in points), max(p[0] for p in points)
        top, bottom = min(p[1] for p in points), max(p[1] for p in points)
        if left < max(w, 0) and min(w, 0) < right and top < max(h, 0) and min(h, 0) < bottom:
            kept.append((n, mask_type & 0xFF, data, points))
    return kept


def polygon_list(masks, w, h, mount, flip, pan, tilt, hv_, vv_, hv, vv):
    rotation = cmod(mount + flip, 360)
    polygons = []
    for _, _, corners in masks:
        points = []
        for ch, cv in corners:
            ok, x, y = angle_to_point(ch, cv, w, h, rotation, pan, tilt, hv_, vv_, hv, vv)
            if not ok:
                points = []
                break
            points.append((x, y))
        polygons.append(points)
    return polygons


# The table: picture sizes, mount angles, camera positions (pan, tilt, view angles) and the
# camera's own viewing angles.
SIZES = [(640, 480), (704, 480), (1920, 1080), (705, 481), (1, 1), (0, 0), (640, -480)]
MOUNTS = [0, 90, 180, 270, -90, -270, 450, 45, -1000]
POSITIONS = [
    (0, 0, 0, 0),                    # no view angles: linear placement
    (0, 0, 450000, 0),               # one view angle alone is none
    (0, 0, 450000, 337500),          # straight ahead, 45 x 33.75 degrees
    (900000, -300000, 600000, 400000),
    (-1800000, 450000, 200000, 150000),
    (300000, 900000, 900000, 700000),  # looking straight down
    (0, 0, 3600000, 3600000),        # a full turn of view: tan(180 degrees) is nearly 0
]
VIEWING = [(4500, 3375), (0, 0), (0, 3375), (4500, 0), (6000, 4500), (1, 1)]
ANGLES = [
    (0, 0), (45000, 0), (0, 33750), (-450000, 200000), (1000000, 0), (-1000000, 50000),
    (1800000, 0), (899999, 899999), (2147483647, -2147483648), (-2147483648, 2147483647),
]
POINTS = [(0, 0), (320, 240), (639, 479), (100, 400), (-100, 5000), (2147483647, -2147483648)]

MASKS = [
    (1, 0x000000FF, [(-50000, 100000), (50000, 100000), (50000, 0), (-50000, 0)]),
    (2, 0x00808080, [(100000, -20000), (200000, -20000), (150000, -80000)]),
    (0x1104, 0xFF00FF, [(1000000, 0), (0, 0), (10000, 10000)]),       # a corner 100 degrees aside
    (-1, 0xFFFFFFFF, []),                                              # no corners
    (6, 0x03FF0000, [(3000000, 0), (3100000, 0), (3100000, 100000)]),  # far outside on the left
    (7, 150, [(-2000, -2000), (2000, -2000), (2000, 2000), (-2000, 2000)]),
]


def main():
    out = []
    for (w, h), a in itertools.product(SIZES, MOUNTS):
        out.append("S %d %d %d -> %d %d" % (w, h, a, *rotate_size(w, h, a)))
        for x, y in [(10, 20), (0, 0), (-5, 7)]:
            out.append("R %d %d %d %d %d -> %d %d" % (x, y, w, h, a, *rotate_point(x, y, w, h, a)))
    for (w, h), a, position, viewing in itertools.product(SIZES, MOUNTS, POSITIONS, VIEWING):
        args = (w, h, a, *position, *viewing)
        for ch, cv in ANGLES:
            ok, x, y = angle_to_point(ch, cv, *args)
            out.append("P %d %d %d %d %d %d %d %d %d %d %d -> %d %d %d" % (ch, cv, *args, ok, x, y))
        for x, y in POINTS:
            out.append("A %d %d %d %d %d %d %d %d %d %d %d -> %d %d" % (x, y, *args, *point_to_angle(x, y, *args)))
    for n, (mask_type, data, corners) in enumerate(MASKS):
        out.append("K %d %d %d%s" % (n, mask_type, data, "".join(" %d,%d" % c for c in corners)))
    for (w, h), a, position, viewing in itertools.product(SIZES, MOUNTS, POSITIONS, VIEWING):
        args = (w, h, a, *position, *viewing)
        kept = mask_polygons(MASKS, *args)
        out.append("M %d %d %d %d %d %d %d %d %d -> %s" % (*args, " | ".join(
            "%d:%d:%d:%s" % (n, kind, value, ";".join("%d,%d" % p for p in points))
            for n, kind, value, points in kept)))
    for (w, h), mount, flip, position, viewing in itertools.product(SIZES, MOUNTS, (0, 180), POSITIONS, VIEWING):
        args = (w, h, mount, flip, *position, *viewing)
        polygons = polygon_list(MASKS, *args)
        out.append("G %d %d %d %d %d %d %d %d %d %d -> %s" % (*args, " | ".join(
            ";".join("%d,%d" % p for p in points) for points in polygons)))
    print("\n".join(out))


if __name__ == "__main__":
    main()
