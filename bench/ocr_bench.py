#!/usr/bin/env python3
"""OCR of broadcast-styled DVB subtitles: velmora extract --text against what a
user would script instead (FFmpeg's decoder drawing each subtitle on the video,
then plain tesseract on each picture), side by side on the same streams.

The streams are made here, at bench time, from bench/ocr_sentences.py: per
language, SD (DejaVu Sans Bold) and HD (DejaVu Serif) through GStreamer's
textrender + dvbsubenc (scripts/make-text-subtitles.sh), and the SD one again
through FFmpeg's dvbsub encoder. White text with a dark outline, a fifth of
the cues in italics and a fifth in yellow, one and two lines.

Scores: character error rate (edit distance over the cue texts), lines exactly
right, italics and colour kept (on the cues that have them), start and end
error, and CPU per cue (user + system of every process, over the cues).
Usage: bench/ocr_bench.py VELMORA [--languages eng,deu,fra,spa] [--keep DIR]
                          [--sentences FILE]
--sentences scores other text the same way: a JSON object of ISO 639-2
languages (any tesseract has data for) to lists of cues, "\n" between the
lines of a cue. Fails when a tool is missing or nothing was read."""

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ocr_sentences import SENTENCES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKER = os.path.join(ROOT, "scripts", "make-text-subtitles.sh")
CUE_MS = 2500
FIRST_MS = 1000


def wrapped(text, width=34):
    """Lines longer than broadcasts set them are broken at the space nearest their middle."""
    out = []
    for line in text.split("\n"):
        if len(line) > width and " " in line:
            middle = len(line) // 2
            spaces = [i for i, c in enumerate(line) if c == " "]
            cut = min(spaces, key=lambda i: abs(i - middle))
            out += [line[:cut], line[cut + 1:]]
        else:
            out.append(line)
    return "\n".join(out)


def style_of(k):
    return {"italic": k % 5 == 2, "colour": "yellow" if k % 5 == 4 else "white"}


def sami(cues):
    def esc(t):
        return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    out = ["<SAMI>", "<HEAD><TITLE>bench</TITLE></HEAD>", "<BODY>"]
    for k, text in enumerate(cues):
        style = style_of(k)
        lines = []
        for line in text.split("\n"):
            line = esc(line)
            if style["italic"]:
                line = "<i>" + line + "</i>"
            if style["colour"] == "yellow":
                line = '<font color="#ffff00">' + line + "</font>"
            lines.append(line)
        out.append("<SYNC Start=%d><P Class=X>%s" % (FIRST_MS + k * CUE_MS, "<br>".join(lines)))
    out += ["</BODY>", "</SAMI>", ""]
    return "\n".join(out)


def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(args, **kw):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), p.stderr.decode(errors="replace")))
    return p.stdout


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def make_streams(work, language, cues):
    smi = os.path.join(work, language + ".smi")
    with open(smi, "w", encoding="utf-8") as f:
        # One cue more, unscored: FFmpeg's encoder leaves out the last.
        f.write(sami(cues + ["END"]))
    made = {}
    for name, size, font in (("sd", "720x576", "DejaVu Sans Bold"), ("hd", "1920x1080", "DejaVu Serif")):
        path = os.path.join(work, "%s-%s.ts" % (language, name))
        run([MAKER, smi, language, size, font, path])
        made[name] = path
    path = os.path.join(work, "%s-sd-ffmpeg.ts" % language)
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", made["sd"], "-map", "0:v", "-map", "0:s",
         "-c:v", "copy", "-c:s", "dvbsub", "-metadata:s:s:0", "language=" + language,
         "-f", "mpegts", path])
    made["sd-ffmpeg"] = path
    return made


def ours(velmora, ts, out):
    shutil.rmtree(out, ignore_errors=True)
    before = cpu()
    run([velmora, "extract", ts, "-o", out, "--text", "--quiet"])
    used = cpu() - before
    folder = [d for d in os.listdir(out) if os.path.isdir(os.path.join(out, d))][0]
    with open(os.path.join(out, folder, "subtitles.json"), encoding="utf-8") as f:
        subs = json.load(f)["subtitles"]
    read = []
    for s in subs:
        lines = s.get("lines", [])
        read.append({"text": "\n".join(l["text"] for l in lines),
                     "italic": any(l.get("italic") for l in lines),
                     "colour": lines[0].get("colour", "white") if lines else "white",
                     "start": s["start_ms"], "end": s["end_ms"]})
    return read, used


def baseline(ts, out, language, count):
    """FFmpeg's decoder draws each subtitle on the video; plain tesseract reads the picture."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    before = cpu()
    frames = "+".join("eq(n\\,%d)" % round((k * CUE_MS + 300) / 40) for k in range(count))
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", ts, "-filter_complex",
         "[0:v][0:s]overlay,select='%s'" % frames, "-vsync", "0", os.path.join(out, "%04d.png")])
    read = []
    for k in range(count):
        png = os.path.join(out, "%04d.png" % (k + 1))
        text = ""
        if os.path.exists(png):
            text = run(["tesseract", png, "stdout", "-l", language],
                       env=dict(os.environ)).decode("utf-8", errors="replace")
        lines = [l.strip() for l in text.split("\n") if l.strip()]
        read.append({"text": "\n".join(lines), "italic": False, "colour": "white",
                     "start": None, "end": None})
    return read, cpu() - before


def score(cues, read, with_times):
    s = {"chars": 0, "errors": 0, "lines": 0, "exact": 0, "italic": 0, "italic_kept": 0,
         "colour": 0, "colour_kept": 0, "start_err": 0, "end_err": 0, "cues": len(cues), "timed": 0}
    # Read cues matched to the truth by order; a missing one counts all its characters.
    for k, truth in enumerate(cues):
        got = read[k] if k < len(read) else {"text": "", "italic": False, "colour": "white"}
        s["chars"] += len(truth)
        s["errors"] += edit_distance(truth, got["text"])
        truth_lines = truth.split("\n")
        got_lines = got["text"].split("\n")
        for i, line in enumerate(truth_lines):
            s["lines"] += 1
            s["exact"] += i < len(got_lines) and got_lines[i] == line
        style = style_of(k)
        if style["italic"]:
            s["italic"] += 1
            s["italic_kept"] += got["italic"]
        if style["colour"] != "white":
            s["colour"] += 1
            s["colour_kept"] += got["colour"] == style["colour"]
        if with_times and got.get("start") is not None and k < len(read):
            # Times relative to the first cue (the muxer moves the start).
            start = got["start"] - read[0]["start"]
            s["start_err"] = max(s["start_err"], abs(start - k * CUE_MS))
            if k + 1 < len(cues):
                s["end_err"] = max(s["end_err"], abs(got["end"] - read[0]["start"] - (k + 1) * CUE_MS))
            s["timed"] += 1
    return s


def add(total, s):
    for key, value in s.items():
        total[key] = total.get(key, 0) + value if key not in ("start_err", "end_err") else max(total.get(key, 0), value)


def pct(a, b):
    return 100.0 * a / b if b else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velmora")
    parser.add_argument("--languages")
    parser.add_argument("--keep")
    parser.add_argument("--sentences")
    args = parser.parse_args()
    sentences = SENTENCES
    if args.sentences:
        with open(args.sentences, encoding="utf-8") as f:
            sentences = json.load(f)
    languages = args.languages.split(",") if args.languages else list(sentences)
    for tool in ("ffmpeg", "tesseract", "gst-launch-1.0"):
        if shutil.which(tool) is None:
            sys.exit(tool + " is missing (scripts/install-deps.sh installs it)")
    work = args.keep or tempfile.mkdtemp(prefix="ocr-bench-")
    os.makedirs(work, exist_ok=True)
    print("cores: %d; load average %.1f; cues per stream: %s" % (
        os.cpu_count(), os.getloadavg()[0],
        ", ".join("%s %d" % (language, len(sentences[language])) for language in languages)))
    rows = []
    grand = {"ours": {}, "base": {}}
    cpu_ours = cpu_base = 0.0
    cues_total = 0
    for language in languages:
        cues = [wrapped(text) for text in sentences[language]]
        streams = make_streams(work, language, cues)
        per = {"ours": {}, "base": {}}
        for name, ts in streams.items():
            read, used = ours(args.velmora, ts, os.path.join(work, "out-%s-%s" % (language, name)))
            a = score(cues, read, True)
            bread, bused = baseline(ts, os.path.join(work, "base-%s-%s" % (language, name)), language, len(cues))
            b = score(cues, bread, False)
            cpu_ours += used
            cpu_base += bused
            cues_total += len(cues)
            add(per["ours"], a)
            add(per["base"], b)
            add(grand["ours"], a)
            add(grand["base"], b)
            for side, texts in (("", read), ("baseline ", bread)):
                for k, truth in enumerate(cues):
                    got = texts[k]["text"] if k < len(texts) else ""
                    if got != truth:
                        print("  %s%s %s #%d: %r -> %r" % (side, language, name, k + 1, truth, got))
        rows.append((language, per))
    print()
    print("| language | errors ours / baseline | CER ours | CER baseline | exact lines ours | exact baseline "
          "| italics kept | colour kept |")
    print("|---|---|---|---|---|---|---|---|")
    for language, per in rows + [("all", grand)]:
        o, b = per["ours"], per["base"]
        ratio = "%.2f" % (o["errors"] / b["errors"]) if b["errors"] else ("-" if not o["errors"] else "inf")
        print("| %s | %s (%d / %d) | %.2f %% | %.2f %% | %.1f %% | %.1f %% | %.0f %% | %.0f %% |" % (
            language, ratio, o["errors"], b["errors"],
            pct(o["errors"], o["chars"]), pct(b["errors"], b["chars"]),
            pct(o["exact"], o["lines"]), pct(b["exact"], b["lines"]),
            pct(o["italic_kept"], o["italic"]), pct(o["colour_kept"], o["colour"])))
    o = grand["ours"]
    print()
    print("CPU per cue: ours / baseline %.2f; ours %.1f ms, baseline %.1f ms (whole processes, %d cues)" % (
        cpu_ours / cpu_base if cpu_base else 0, 1000 * cpu_ours / cues_total, 1000 * cpu_base / cues_total,
        cues_total))
    print("start error at most %d ms, end error at most %d ms (ours, %d cues timed)" % (
        o["start_err"], o["end_err"], o["timed"]))
    if o["chars"] == 0 or o["exact"] == 0:
        sys.exit("nothing was read")
    print("load average at the end %.1f" % os.getloadavg()[0])
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
