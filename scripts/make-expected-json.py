#!/usr/bin/env python3
"""Writes NAME.expected.json beside each NAME.ts given: what ffprobe reports
for the stream, reduced to the fields whose meaning is close to the library's
catalogue (see tests/data/README.md). Keys of an existing file that this
script does not make (origin notes, decoded subtitles) are kept.

Usage: scripts/make-expected-json.py FILE.ts...
Needs ffprobe (Debian package ffmpeg).
"""
import json
import os
import shutil
import subprocess
import sys
from fractions import Fraction

# ffprobe names profiles; the catalogue holds the codes of the syntax.
PROFILES = {
    "mpeg2video": {"4:2:2": 0, "High": 1, "Spatially Scalable": 2, "SNR Scalable": 3,
                   "Main": 4, "Simple": 5},
    "h264": {"Constrained Baseline": 66, "Baseline": 66, "Main": 77, "Extended": 88,
             "High": 100, "High 10": 110, "High 4:2:2": 122, "High 4:4:4 Predictive": 244},
    "hevc": {"Main": 1, "Main 10": 2, "Main Still Picture": 3, "Rext": 4},
}


def probe(path):
    command = ["ffprobe", "-v", "error", "-show_programs", "-show_data", "-of", "json", path]
    return json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)


def extradata_bytes(text):
    """The bytes of ffprobe's hex dump ("00000000: 0002 0002 10   .....")."""
    out = bytearray()
    for line in (text or "").splitlines():
        if ":" not in line:
            continue
        for group in line.split(":", 1)[1].strip().split("  ")[0].split():
            out += bytes.fromhex(group)
    return bytes(out)


def first_language(stream):
    """The first ISO 639 code, or None when absent or not printable."""
    language = stream.get("tags", {}).get("language")
    if not language:
        return None
    first = language.split(",")[0]
    return first if all(" " <= c <= "~" for c in first) else None


def reduce_stream(stream):
    out = {"pid": int(stream["id"], 16)}
    tag = int(stream.get("codec_tag", "0x0"), 16)
    # A registration tag (four letters) stands where no stream_type is shown.
    out["stream_type"] = tag if tag < 0x100 else None
    out["codec"] = stream.get("codec_name")
    language = first_language(stream)
    codec = stream.get("codec_name")
    if language and codec not in ("dvb_subtitle", "dvb_teletext"):
        out["language"] = language
    if codec == "dvb_subtitle":
        data = extradata_bytes(stream.get("extradata"))
        if len(data) >= 5:
            out["first_subtitling_entry"] = {
                "language": language,
                "composition_page_id": int.from_bytes(data[0:2], "big"),
                "ancillary_page_id": int.from_bytes(data[2:4], "big"),
                "subtitling_type": data[4],
            }
    if codec == "dvb_teletext" and language:
        out["first_teletext_entry"] = {"language": language}
    if stream.get("codec_type") == "video" and stream.get("width"):
        video = {"width": stream["width"], "height": stream["height"]}
        rate = Fraction(stream.get("r_frame_rate", "0/1"))
        if rate:
            video["frame_rate"] = [rate.numerator, rate.denominator]
        profile = PROFILES.get(codec, {}).get(stream.get("profile"))
        if profile is not None:
            video["profile"] = profile
        if stream.get("level", -99) != -99:
            video["level"] = stream["level"]
        if stream.get("field_order"):
            video["field_order"] = stream["field_order"]
        out["video"] = video
    if stream.get("codec_type") == "audio" and int(stream.get("sample_rate", "0")) > 0:
        audio = {"sample_rate": int(stream["sample_rate"]), "channels": stream["channels"]}
        if stream.get("bit_rate"):
            audio["bit_rate_kbps"] = int(stream["bit_rate"]) // 1000
        out["audio"] = audio
    return out


def expectation(path):
    report = probe(path)
    programs, services = [], []
    for program in report.get("programs", []):
        programs.append({
            "program_number": program["program_num"],
            "pmt_pid": program["pmt_pid"],
            "pcr_pid": program["pcr_pid"],
            "streams": [reduce_stream(s) for s in program.get("streams", [])],
        })
        tags = program.get("tags", {})
        if "service_name" in tags:
            services.append({"service_id": program["program_num"],
                             "provider": tags.get("service_provider", ""),
                             "name": tags["service_name"]})
    return {"file": os.path.basename(path), "programs": programs, "services": services}


def main(paths):
    if shutil.which("ffprobe") is None:
        sys.exit("ffprobe is missing (Debian package ffmpeg)")
    for path in paths:
        target = path[:-3] + ".expected.json" if path.endswith(".ts") else path + ".expected.json"
        made = expectation(path)
        if os.path.exists(target):
            with open(target, encoding="utf-8") as existing:
                kept = json.load(existing)
            kept.update(made)
            made = kept
        with open(target, "w", encoding="utf-8") as out:
            json.dump(made, out, indent=1, ensure_ascii=False)
            out.write("\n")
        print("wrote", target)


if __name__ == "__main__":
    main(sys.argv[1:])
