#!/usr/bin/env python3
"""Moves the presentation time of one video packet of a movie, as a damaged or hostile file has
it: SECONDS ahead (negative: back), its decoding time and every other byte left alone.
- MPEG transport streams (188-byte packets) and program streams (MPEG-1 and MPEG-2 packs): the
  PTS in the PES header of the Nth video packet that carries one (counted from 0), modulo 2^33
  ticks of 90 kHz.
- MP4: the composition offset of video sample N (counted from 0), which must have an entry of
  the "ctts" table to itself.
- Matroska and WebM: the relative time of the Nth video block (counted from 0), which holds
  about 32 s either way; or, with N given as "cluster:K", the time of the Kth cluster (every
  block in it moves), whose CRC-32 element gives up the bytes a longer time needs.
- ASF (WMV): the presentation time (milliseconds) in every payload of the Nth video media object
  (counted from 0).

    tools/move-pts.py IN OUT SECONDS N
"""
import struct
import sys

TICKS = 90000
WRAP = 1 << 33


def read_pts(b, at):
    return (((b[at] >> 1) & 7) << 30) | (b[at + 1] << 22) | ((b[at + 2] >> 1) << 15) | (b[at + 3] << 7) | (b[at + 4] >> 1)


def write_pts(b, at, pts):
    b[at] = (b[at] & 0xF1) | (((pts >> 30) & 7) << 1)
    b[at + 1] = (pts >> 22) & 0xFF
    b[at + 2] = (((pts >> 15) & 0x7F) << 1) | 1
    b[at + 3] = (pts >> 7) & 0xFF
    b[at + 4] = ((pts & 0x7F) << 1) | 1


def pts_offset(b, at, end):
    """Offset of the PTS field of the video PES header at b[at:end], or None without one."""
    if end - at < 9 or b[at:at + 3] != b"\0\0\1" or not 0xE0 <= b[at + 3] <= 0xEF:
        return None
    i = at + 6
    if b[i] & 0xC0 == 0x80:  # MPEG-2 header: flags, then the PTS after the header length
        return at + 9 if b[at + 7] & 0x80 and end - at >= 14 else None
    while i < end and b[i] == 0xFF:  # MPEG-1 header: stuffing, buffer size, then the stamps
        i += 1
    if i < end and b[i] & 0xC0 == 0x40:
        i += 2
    return i if i + 5 <= end and b[i] & 0xE0 == 0x20 else None


def ts_headers(b):
    for at in range(0, len(b) - 187, 188):
        if b[at] != 0x47 or not b[at + 1] & 0x40:
            continue
        start = at + 4
        if b[at + 3] & 0x20:
            start += 1 + b[at + 4]
        if b[at + 3] & 0x10 and start < at + 188:
            yield pts_offset(b, start, at + 188)


def ps_headers(b):
    at = 0
    while at + 6 <= len(b):
        if b[at:at + 3] != b"\0\0\1":
            at += 1
            continue
        code = b[at + 3]
        if code == 0xBA:  # pack header: MPEG-2 (14 bytes and stuffing) or MPEG-1 (12 bytes)
            at += 14 + (b[at + 13] & 7) if b[at + 4] & 0xC0 == 0x40 else 12
        elif code == 0xB9:
            at += 4
        elif code >= 0xBB:
            length = (b[at + 4] << 8) | b[at + 5]
            yield pts_offset(b, at, min(at + 6 + length, len(b)))
            at += 6 + length
        else:
            at += 1


def boxes(b, at, end):
    while at + 8 <= end:
        size = struct.unpack(">I", b[at:at + 4])[0]
        if size < 8 or at + size > end:
            return
        yield bytes(b[at + 4:at + 8]), at + 8, at + size
        at += size


def mp4_move(b, seconds, wanted):
    for kind, start, end in boxes(b, 0, len(b)):
        if kind != b"moov":
            continue
        for kind, start, end in boxes(b, start, end):
            if kind != b"trak":
                continue
            found = {}

            def walk(start, end):
                for kind, inner, stop in boxes(b, start, end):
                    found.setdefault(kind, inner)
                    if kind in (b"mdia", b"minf", b"stbl"):
                        walk(inner, stop)

            walk(start, end)
            if b"hdlr" not in found or b[found[b"hdlr"] + 8:found[b"hdlr"] + 12] != b"vide":
                continue
            mdhd, ctts = found[b"mdhd"], found.get(b"ctts")
            scale = struct.unpack(">I", b[mdhd + 20:mdhd + 24] if b[mdhd] == 1 else b[mdhd + 12:mdhd + 16])[0]
            if ctts is None:
                sys.exit("the video track has no composition offsets")
            sample = 0
            for k in range(struct.unpack(">I", b[ctts + 4:ctts + 8])[0]):
                at = ctts + 8 + 8 * k
                count, offset = struct.unpack(">II", b[at:at + 8])
                if sample <= wanted < sample + count:
                    if count != 1:
                        sys.exit("video sample %d shares its composition offset with others" % wanted)
                    b[at + 4:at + 8] = struct.pack(">I", (offset + round(seconds * scale)) & 0xFFFFFFFF)
                    return
                sample += count
            sys.exit("the video track has no sample %d" % wanted)
    sys.exit("no video track")


def ebml_number(b, at, marker=False):
    """An EBML variable-size number at b[at]: its value (with its length marker when marker is
    set, as element IDs are written) and its length."""
    first = b[at]
    length = 1
    while length <= 8 and not first & (0x100 >> length):
        length += 1
    if length > 8:
        sys.exit("bad EBML number at %d" % at)
    value = first if marker else first & ((0x100 >> length) - 1)
    for i in range(1, length):
        value = (value << 8) | b[at + i]
    return value, length


def ebml_elements(b, at, end):
    while at < end:
        element, n = ebml_number(b, at, True)
        size, m = ebml_number(b, at + n)
        yield element, at, at + n + m, min(at + n + m + size, end)
        at = at + n + m + size


SEGMENT, CLUSTER, TRACKS, TRACK, INFO = 0x18538067, 0x1F43B675, 0x1654AE6B, 0xAE, 0x1549A966
TRACK_NUMBER, TRACK_TYPE, TIMESTAMP_SCALE, TIMESTAMP = 0xD7, 0x83, 0x2AD7B1, 0xE7
SIMPLE_BLOCK, BLOCK_GROUP, BLOCK, CRC32, VOID = 0xA3, 0xA0, 0xA1, 0xBF, 0xEC


def matroska_move(b, seconds, wanted):
    segment = next((e for e in ebml_elements(b, 0, len(b)) if e[0] == SEGMENT), None)
    if segment is None:
        sys.exit("no Matroska segment")
    scale, video, clusters = 1000000, None, []
    for element, at, start, end in ebml_elements(b, segment[2], segment[3]):
        if element == INFO:
            for inner, _, data, stop in ebml_elements(b, start, end):
                if inner == TIMESTAMP_SCALE:
                    scale = int.from_bytes(b[data:stop], "big")
        elif element == TRACKS:
            for track, _, data, stop in ebml_elements(b, start, end):
                fields = {inner: int.from_bytes(b[s:e], "big") for inner, _, s, e in ebml_elements(b, data, stop)}
                if track == TRACK and fields.get(TRACK_TYPE) == 1 and video is None:
                    video = fields.get(TRACK_NUMBER)
        elif element == CLUSTER:
            clusters.append((at, start, end))
    ticks = round(seconds * 1e9 / scale)
    if wanted.startswith("cluster:"):
        k = int(wanted[len("cluster:"):])
        if k >= len(clusters):
            sys.exit("only %d clusters" % len(clusters))
        inner = list(ebml_elements(b, clusters[k][1], clusters[k][2]))
        where = next((i for i, e in enumerate(inner) if e[0] == TIMESTAMP), None)
        if where is None:
            sys.exit("cluster %d has no time" % k)
        _, _, data, end = inner[where]
        value = int.from_bytes(b[data:end], "big") + ticks
        if value < 0:
            sys.exit("the cluster's time would be negative")
        width = max(1, (value.bit_length() + 7) // 8)
        grow = width - (end - data)
        if grow > 0:
            # The CRC-32 element just before the time (6 bytes) becomes a shorter Void.
            if where == 0 or inner[where - 1][0] != CRC32 or inner[where - 1][3] - inner[where - 1][1] != 6 or grow > 4:
                sys.exit("cluster %d has no CRC-32 before its time to make room" % k)
            room = bytes([VOID, 0x80 | (4 - grow)]) + bytes(4 - grow)
            b[inner[where - 1][1]:end] = room + bytes([TIMESTAMP, 0x80 | width]) + value.to_bytes(width, "big")
            return
        b[data:end] = value.to_bytes(end - data, "big")
        return
    wanted = int(wanted)
    n = 0
    for _, start, end in clusters:
        for element, _, data, stop in ebml_elements(b, start, end):
            if element == BLOCK_GROUP:
                data = next((s for e, _, s, _ in ebml_elements(b, data, stop) if e == BLOCK), None)
                if data is None:
                    continue
            elif element != SIMPLE_BLOCK:
                continue
            track, length = ebml_number(b, data)
            if track != video:
                continue
            if n == wanted:
                at = data + length
                value = int.from_bytes(b[at:at + 2], "big", signed=True) + ticks
                if not -32768 <= value <= 32767:
                    sys.exit("a block's time moves %d ticks at most" % (32767 - value + ticks))
                b[at:at + 2] = value.to_bytes(2, "big", signed=True)
                return
            n += 1
    sys.exit("only %d video blocks" % n)


def guid(text):
    """The bytes of a GUID as ASF writes it (the first three groups little-endian)."""
    parts = text.split("-")
    return (int(parts[0], 16).to_bytes(4, "little") + int(parts[1], 16).to_bytes(2, "little") +
            int(parts[2], 16).to_bytes(2, "little") + bytes.fromhex(parts[3] + parts[4]))


ASF_HEADER = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C")
ASF_DATA = guid("75B22636-668E-11CF-A6D9-00AA0062CE6C")
ASF_FILE_PROPERTIES = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365")
ASF_STREAM_PROPERTIES = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365")
ASF_VIDEO = guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")


def asf_move(b, seconds, wanted):
    packet_size, video, data = None, None, None
    at = 0
    while at + 24 <= len(b):
        kind, size = bytes(b[at:at + 16]), struct.unpack("<Q", b[at + 16:at + 24])[0]
        if kind == ASF_HEADER:
            inner = at + 30
            while inner + 24 <= at + size:
                sub, length = bytes(b[inner:inner + 16]), struct.unpack("<Q", b[inner + 16:inner + 24])[0]
                if sub == ASF_FILE_PROPERTIES:
                    packet_size = struct.unpack("<I", b[inner + 92:inner + 96])[0]
                elif sub == ASF_STREAM_PROPERTIES and bytes(b[inner + 24:inner + 40]) == ASF_VIDEO and video is None:
                    video = b[inner + 72] & 0x7F
                if length < 24:
                    break
                inner += length
        elif kind == ASF_DATA:
            data = at + 50
            break
        if size < 24:
            break
        at += size
    if packet_size is None or video is None or data is None:
        sys.exit("not an ASF file with a video stream")
    widths = [0, 1, 2, 4]

    def number(at, kind):
        n = widths[kind]
        return int.from_bytes(b[at:at + n], "little"), at + n

    objects, moved = [], 0
    for start in range(data, len(b) - packet_size + 1, packet_size):
        at = start
        if b[at] & 0x80:
            at += 1 + (b[at] & 0x0F)
        flags, props = b[at], b[at + 1]
        at += 2
        _, at = number(at, (flags >> 5) & 3)
        _, at = number(at, (flags >> 1) & 3)
        padding, at = number(at, (flags >> 3) & 3)
        at += 6
        count, length_kind = 1, 0
        if flags & 1:
            count, length_kind = b[at] & 0x3F, (b[at] >> 6) & 3
            at += 1
        for _ in range(count):
            stream = b[at] & 0x7F
            at += 1
            media, at = number(at, (props >> 4) & 3)
            _, at = number(at, (props >> 2) & 3)
            replicated, at = number(at, props & 3)
            if stream == video and (stream, media) not in objects:
                objects.append((stream, media))
            if stream == video and objects.index((stream, media)) == wanted and replicated >= 8:
                time = struct.unpack("<I", b[at + 4:at + 8])[0] + round(seconds * 1000)
                if not 0 <= time < 1 << 32:
                    sys.exit("the presentation time would leave 32 bits")
                b[at + 4:at + 8] = struct.pack("<I", time)
                moved += 1
            at += replicated
            if flags & 1:
                size, at = number(at, length_kind)
            else:
                size = start + packet_size - padding - at
            at += size
    if not moved:
        sys.exit("no video media object %d with a presentation time" % wanted)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    data = bytearray(open(sys.argv[1], "rb").read())
    seconds = float(sys.argv[3])
    if data[:16] == ASF_HEADER:
        asf_move(data, seconds, int(sys.argv[4]))
        open(sys.argv[2], "wb").write(data)
        return
    if data[:4] == b"\x1a\x45\xdf\xa3":
        matroska_move(data, seconds, sys.argv[4])
        open(sys.argv[2], "wb").write(data)
        return
    wanted = int(sys.argv[4])
    if data[4:8] == b"ftyp":
        mp4_move(data, seconds, wanted)
        open(sys.argv[2], "wb").write(data)
        return
    headers = ts_headers(data) if data[:1] == b"\x47" else ps_headers(data)
    found = [at for at in headers if at is not None]
    if wanted >= len(found):
        sys.exit("%s: only %d video packets carry a PTS" % (sys.argv[1], len(found)))
    at = found[wanted]
    write_pts(data, at, (read_pts(data, at) + round(seconds * TICKS)) % WRAP)
    open(sys.argv[2], "wb").write(data)


main()
