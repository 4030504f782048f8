#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target from the real captures in
tests/data and samples/: every seed is real data cut to its target's input
shape (see the comment at the top of each fuzz/NAME_fuzz.cpp).

    fuzz/corpus/make_seeds.py    (from anywhere; rewrites fuzz/corpus/*/)
"""
import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
DATA = os.path.join(ROOT, 'tests', 'data')
OUT = os.path.join(ROOT, 'fuzz', 'corpus')


def packets(name, limit=None):
    path = os.path.join(ROOT, name)
    with open(path, 'rb') as f:
        data = f.read(limit) if limit else f.read()
    start = data.find(b'\x47')
    for at in range(start, len(data) - 187, 188):
        if data[at] == 0x47:
            yield data[at:at + 188]


def pid_of(p):
    return ((p[1] & 0x1F) << 8) | p[2]


def payload(p):
    control = (p[3] >> 4) & 3
    if control in (0, 2):
        return b''
    start = 4 if control == 1 else 5 + p[4]
    return p[start:] if start < 188 else b''


def pes_packets(name, pid, count, limit=None):
    """Whole PES packets (header included) of pid, in order."""
    out, current = [], None
    for p in packets(name, limit):
        if pid_of(p) != pid:
            continue
        if p[1] & 0x40:
            if current is not None:
                out.append(bytes(current))
                if len(out) == count:
                    return out
            current = bytearray(payload(p))
        elif current is not None:
            current += payload(p)
    if current is not None and len(out) < count:
        out.append(bytes(current))
    return out


def es_bytes(pes):
    return pes[9 + pes[8]:] if len(pes) > 9 else b''


def data_field_segments(pes):
    """The segments of a DVB subtitle PES data field (after data_identifier
    and subtitle_stream_id, up to the end marker)."""
    body = es_bytes(pes)
    if len(body) < 2 or body[0] != 0x20:
        return b''
    at, out = 2, bytearray()
    while at + 6 <= len(body) and body[at] == 0x0F:
        length = (body[at + 4] << 8) | body[at + 5]
        out += body[at:at + 6 + length]
        at += 6 + length
    return bytes(out)


def with_page(segments, composition, ancillary, new_composition, new_ancillary):
    """The segments with their page ids mapped onto the fuzz target's pages."""
    out, at = bytearray(segments), 0
    while at + 6 <= len(out):
        page = (out[at + 2] << 8) | out[at + 3]
        page = new_composition if page == composition else new_ancillary if page == ancillary else page
        out[at + 2:at + 4] = struct.pack('>H', page)
        at += 6 + ((out[at + 4] << 8) | out[at + 5])
    return bytes(out)


def display_sets(name, pid, composition, ancillary, count, limit=None, skip_empty=True):
    """Segments of display sets that draw something (an object data segment)."""
    sets = []
    for pes in pes_packets(name, pid, 400, limit):
        segments = data_field_segments(pes)
        if not segments or (skip_empty and b'\x0f\x13' not in segments):
            continue
        sets.append(with_page(segments, composition, ancillary, 1, 2))
        if len(sets) == count:
            break
    return sets


def nal_units(es, kinds, hevc=False):
    """NAL units (header included, emulation prevention removed) of the given types."""
    out, at = [], 0
    while True:
        at = es.find(b'\x00\x00\x01', at)
        if at < 0 or at + 3 >= len(es):
            return out
        end = es.find(b'\x00\x00\x01', at + 3)
        unit = es[at + 3:end if end >= 0 else len(es)].rstrip(b'\x00')
        kind = (unit[0] >> 1) & 0x3F if hevc else unit[0] & 0x1F
        if kind in kinds:
            out.append(unit.replace(b'\x00\x00\x03', b'\x00\x00'))
        at += 3


def write(target, name, data, max_len):
    assert len(data) <= max_len, (target, name, len(data), max_len)
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def subtitle_decoder_seeds():
    # Options 0 (colour, no display definition), contrast level 0, page 1.
    sources = [('tests/data/gst-sd-dvbsub.ts', 258, 1, 338, 'gst'),
               ('tests/data/tsduck-test-143.ts', 75, 2, 2, 'broadcast'),
               ('samples/subtitles-eng-deu.ts', 259, 1, 1, 'sample')]
    for path, pid, composition, ancillary, label in sources:
        for k, segments in enumerate(display_sets(path, pid, composition, ancillary, 2)):
            options = 0x08 if k == 1 else 0x00  # the second one behind a 1920x1080 display
            head = bytes([options, 0x80, 0x01, 0x07, 0x80, 0x04, 0x38, 0x00])
            write('subtitle_decoder_fuzz', '%s-%d' % (label, k), head + segments[:16000], 16384)


def retrieval_record_pes(segments, step):
    return bytes([(step << 2) & 0xFC]) + struct.pack('>H', len(segments)) + segments


def retrieval_seeds():
    sources = [('tests/data/gst-sd-dvbsub.ts', 258, 1, 338, 'gst'),
               ('tests/data/tsduck-test-143.ts', 75, 2, 2, 'broadcast'),
               ('samples/subtitles-eng-deu.ts', 259, 1, 1, 'sample'),
               ('tests/data/gst-sd-dvbsub.ts', 259, 1, 338, 'gst-ger')]
    for n, (path, pid, composition, ancillary, label) in enumerate(sources):
        sets = display_sets(path, pid, composition, ancillary, 3, skip_empty=False)
        body = bytearray()
        for k, segments in enumerate(sets):
            body += retrieval_record_pes(segments[:8000], 8)
            body += bytes([0x03 | (8 << 2)])  # the clock moves on 4 s
        # Options: colour, the spacings 188, 192, 204 and 208 in turn, a
        # second pass after Rewind for one.
        options = ((n << 3) & 0x18) | (0x20 if n == 2 else 0)
        write('retrieval_fuzz', label, bytes([options]) + bytes(body), 32768)


def probe_seeds():
    files = ['tests/data/exo-sample_h264_mpeg_audio.ts', 'tests/data/exo-sample_h265.ts',
             'tests/data/exo-sample_with_sdt.ts', 'tests/data/tsduck-test-025.ts',
             'tests/data/exo-sample_latm.ts', 'tests/data/exo-sample_ac3.ts']
    for k, path in enumerate(files):
        chosen, seen = [], {}
        for p in packets(path, 3000000):
            pid = pid_of(p)
            if pid == 0x1FFF:
                continue
            # Tables and the first PES starts (with a continuation) of each PID.
            seen[pid] = seen.get(pid, 0) + 1
            if pid < 0x20 or seen[pid] <= 3 or len(chosen) < 8:
                chosen.append(p)
            if len(chosen) >= 60:
                break
        stream = b''.join(chosen)
        # Even seeds in one buffer, odd ones cut into three.
        head = b'\x00' if k % 2 == 0 else b'\x02' + struct.pack('>HH', 1000, 188 * 7 + 5)
        write('probe_fuzz', os.path.basename(path)[:-3], head + stream, 12288)


def probe_analysers_seeds():
    # (file, PID, index of the target's stream of that type)
    sources = [('tests/data/tsduck-test-025.ts', 4096, 1, 'mpeg2-video'),
               ('tests/data/tsduck-test-025.ts', 4097, 2, 'mpeg1-audio'),
               ('tests/data/tsduck-test-072.ts', 100, 4, 'adts'),
               ('tests/data/tsduck-test-072.ts', 101, 6, 'h264'),
               ('tests/data/exo-sample_latm.ts', 256, 5, 'latm'),
               ('tests/data/exo-sample_h265.ts', 256, 7, 'hevc'),
               ('tests/data/exo-sample_with_sdt.ts', 337, 8, 'ac3'),
               ('tests/data/exo-sample_ac3.ts', 1900, 11, 'ac3-private')]
    for path, pid, index, label in sources:
        records, started = bytearray(), False
        for p in packets(path, 3000000):
            if pid_of(p) != pid:
                continue
            start = bool(p[1] & 0x40)
            started = started or start
            body = payload(p)
            if not started or not body:
                continue
            records += bytes([index | (0x10 if start else 0)])
            records += body.ljust(184, b'\xff')
            if len(records) >= 185 * 36:
                break
        write('probe_analysers_fuzz', label, bytes(records), 7400)


def es_bit_reader_seeds():
    def whole(selector, body):
        return bytes([selector]) + struct.pack('>HH', 0, len(body)) + body

    def es_of(path, pid, count=3):
        return b''.join(es_bytes(p) for p in pes_packets(path, pid, count, 3000000))

    h264 = es_of('tests/data/tsduck-test-072.ts', 101, 2)[:3000]
    hevc = es_of('tests/data/exo-sample_h265.ts', 256, 2)[:3000]
    field_coded = es_of('tests/data/tsduck-test-143.ts', 61, 2)
    seeds = {
        'mpeg-audio': whole(0, es_of('tests/data/tsduck-test-025.ts', 4097, 1)[:1500]),
        'ac3': whole(1, es_of('tests/data/exo-sample_with_sdt.ts', 337, 1)[:1500]),
        'adts': whole(2, es_of('tests/data/tsduck-test-072.ts', 100, 1)[:1500]),
        'latm': whole(3, es_of('tests/data/exo-sample_latm.ts', 256, 1)[:1500]),
        'mpeg2-video': whole(4, es_of('tests/data/tsduck-test-025.ts', 4096, 1)[:3000]),
        'h264-scan': whole(5, h264),
        'hevc-scan': whole(6, hevc),
        'h264-sps': whole(7, nal_units(h264, {7})[0]),
        'hevc-sps': whole(8, nal_units(hevc, {33}, hevc=True)[0]),
        'h264-sei': bytes([10 | 0x80]) + struct.pack('>HH', 1, 0) + nal_units(field_coded, {6})[0],
        'h264-sps-bits': whole(11, nal_units(h264, {7})[0]),
    }
    for name, data in seeds.items():
        write('es_bit_reader_fuzz', name, data, 4096)


def teletext_decoder_seeds():
    """Data fields of the two teletext captures, as records of the target."""
    def records(path, first, count):
        fields = [es_bytes(p) for p in pes_packets(path, 0x163, first + count)][first:]
        return b''.join(struct.pack('>H', len(f)) + f for f in fields)

    # The short capture's first subtitle and its clear; the live roll-up's
    # first lines (PES 10-30, with a 30 s time-out); the short one again
    # with the Cyrillic group and a Reset halfway.
    write('teletext_decoder_fuzz', 'short-0', bytes([0, 0]) + records('tests/data/teletext-short-p801.ts', 0, 60), 16384)
    write('teletext_decoder_fuzz', 'live-0', bytes([0, 30]) + records('tests/data/teletext-live-p801.ts', 10, 20), 16384)
    write('teletext_decoder_fuzz', 'short-1', bytes([0x14, 2]) + records('tests/data/teletext-short-p801.ts', 50, 40),
          16384)


def teletext_retrieval_seeds():
    """The same data fields as teletext PES records, each 40 ms on, the clock following."""
    def records(path, first, count, pts=True):
        fields = [es_bytes(p) for p in pes_packets(path, 0x163, first + count)][first:]
        kind = 0 if pts else 1
        return b''.join(bytes([(1 << 2) | kind]) + struct.pack('>H', len(f)) + f + bytes([(1 << 2) | 3])
                        for f in fields)

    # With a clock, page 888 selected; without a clock, every page, a second
    # pass and a 2 s time-out; PES without PTS on the clock's time.
    write('teletext_retrieval_fuzz', 'short-clock', bytes([0]) + records('tests/data/teletext-short-p801.ts', 0, 60),
          32768)
    write('teletext_retrieval_fuzz', 'live-clockless', bytes([0x17]) + records('tests/data/teletext-live-p801.ts', 10, 20),
          32768)
    write('teletext_retrieval_fuzz', 'short-no-pts', bytes([2]) + records('tests/data/teletext-short-p801.ts', 40, 50, False),
          32768)


if __name__ == '__main__':
    teletext_retrieval_seeds()
    teletext_decoder_seeds()
    subtitle_decoder_seeds()
    retrieval_seeds()
    probe_seeds()
    probe_analysers_seeds()
    es_bit_reader_seeds()
