#!/usr/bin/env python3
"""Turns the JSON output of quillon-bench into the README's speed table and writes it there.

    build/bin/quillon-bench --benchmark_format=json > bench.json
    scripts/bench-table.py bench.json [README.md]

Every row shows the figure beside the peer or limit measured in the same run.
"""
import json
import re
import sys


def ms(seconds):
    return f"{seconds * 1000:.3g} ms"


def real_ms(b):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b.get("time_unit", "ns")]
    return b["real_time"] * unit


def cpu_ms(b):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}[b.get("time_unit", "ns")]
    return b["cpu_time"] * unit


def gbps(b):
    return b.get("bytes_per_second", 0) / 1e9


# name prefix -> (what, measured-and-peer formatter, goal)
ROWS = [
    ("BM_CliFindVsGrep", "`quillon-cli find` over a 64 MiB file, whole process / `grep -c -F -a` on the same pattern",
     lambda b: f"{b['find_ms']:.1f} ms / {b['grep_ms']:.1f} ms ({b['find_vs_grep']:.2f}x grep's time)", "at most grep's time"),
    ("BM_CliLinks", "`quillon-cli links` over a 64 MiB file, whole process / a plain `read` of the file",
     lambda b: f"{b['links_ms']:.1f} ms ({b['links_GBps']:.1f} GB/s) / {b['read_ms']:.1f} ms ({b['read_GBps']:.1f} GB/s)", "2 GB/s"),
    ("BM_CliScan09VsCat", "`quillon-cli scan09` over a 64 MiB file, whole process / `cat` of the file to /dev/null",
     lambda b: f"{b['scan09_ms']:.0f} ms / {b['cat_ms']:.1f} ms ({b['scan09_vs_cat']:.1f}x)", "4x `cat`"),
    ("BM_CliHelp", "`quillon-cli --help`, whole process / `true`",
     lambda b: f"{b['help_ms']:.2f} ms / {b['true_ms']:.2f} ms", "5 ms"),
    ("BM_FindPatternWholeDump", "`FindPattern` over a 64 MiB dump in memory (6-byte pattern, no match)",
     lambda b: f"{real_ms(b):.1f} ms ({gbps(b):.1f} GB/s)", "as fast as grep"),
    ("BM_FindLinksWholeDump", "`FindLinks` over a 64 MiB dump in memory",
     lambda b: f"{real_ms(b):.1f} ms ({gbps(b):.1f} GB/s)", "1 GB/s"),
    ("BM_Scan09_64MiB", "\"09\" picture scan over a 64 MiB dump", lambda b: f"{real_ms(b):.1f} ms", "0.5 s"),
    ("BM_Decode09_320x240", "decoding a 320 x 240 \"09\" picture", lambda b: f"{real_ms(b):.2f} ms", "1 ms"),
    ("BM_DumpRedraw_320", "redrawing the dump view (320 x 320 pixels)", lambda b: f"{real_ms(b):.2f} ms", "16 ms"),
    ("BM_SrecCatRatio", "64 MiB binary to S-records and back / `srec_cat`",
     lambda b: f"{b['to_s3_ours_s']:.2f} s / {b['to_s3_srec_cat_s']:.1f} s ({b['to_s3_ratio']:.0f}x; "
               f"copying the 192 MiB of text to the disk alone: {b['to_s3_disk_s']:.2f} s); "
               f"{b['to_bin_ours_s']:.2f} s / {b['to_bin_srec_cat_s']:.1f} s ({b['to_bin_ratio']:.0f}x)", "20x"),
    ("BM_ScanSounds64MiB", "\"MMMD\" melody scan over a 64 MiB dump", lambda b: f"{real_ms(b):.1f} ms", "within 2x of a pattern search"),
    ("BM_FindPatternSameDump", "pattern search over the same dump", lambda b: f"{real_ms(b):.1f} ms", ""),
    ("BM_RenderOffline30s/0", "offline render of a 30-second melody (plain)",
     lambda b: f"{real_ms(b) / 1000:.2f} s ({b.get('x_realtime', 0):.0f}x real time)", "50x"),
    ("BM_RenderOffline30s/1", "offline render of a 30-second melody (compressed)",
     lambda b: f"{real_ms(b) / 1000:.2f} s ({b.get('x_realtime', 0):.0f}x real time)", "50x"),
] + [
    (f"BM_RenderRealWorldLike/kind:{k}", f"render of a 30-second melody like a real ringtone: {what}, CPU time",
     lambda b: f"{cpu_ms(b) / 1000:.2f} s ({b.get('x_realtime', 0):.0f}x real time)", "50x")
    for k, what in enumerate(["Handyphone", "Mobile Standard", "Mobile Standard compressed", "format 0x03 (32 channels)",
                              "with an ADPCM audio track", "stream PCM and PCM drum voices"])
] + [
    ("BM_OpenSpf100MB", "indexing a 100 MB patch file of 10,000 sections / reading the file once",
     lambda b: f"{b['index_s'] * 1000:.0f} ms / {b['read_once_s'] * 1000:.0f} ms ({b['index_vs_read']:.2f}x)", "2x"),
    ("BM_ApplyPatch4MiBSectionMemory", "`apply-patch` with one 4 MiB section on a 16 MiB dump",
     lambda b: f"peak {b['peak_MiB']:.0f} MiB ({b['over_firmware_MiB']:.0f} MiB beyond the dump)", "64 MiB beyond the dump"),
    ("BM_TenThousandSectionsMakeApplyRelocate",
     "10,000 one-byte sections on a 16 MiB dump, whole processes: `make-patch` / `apply-patch` / "
     "`apply-patch --relocate` onto a moved version",
     lambda b: f"{b['make_s']:.2f} s / {b['apply_s']:.2f} s ({b['apply_vs_make']:.1f}x) / "
               f"{b['relocate_s']:.2f} s ({b['relocate_vs_make']:.1f}x)", "apply 3x, relocate 5x the making"),
    ("BM_PortingAcrossRebuiltVersions",
     "`make-patch` A A2, `apply-patch` B --relocate on 100 rebuilt version pairs of 1 MiB (100 mods each): "
     "sections written at a wrong place / portable sections skipped",
     lambda b: f"{b['wrong_places']:.0f} of {b['sections']:.0f} / {b['portable_skipped']:.0f} of "
               f"{b['portable']:.0f} ({b['portable_skipped_pct']:.1f} %)", "0 / at most 5 %"),
    ("BM_MakePatchRealistic16MiB", "`make-patch` with 10,000 one-byte changes on a realistic 16 MiB dump, "
     "whole process: time / peak memory",
     lambda b: f"{b['make_s']:.2f} s / {b['peak_MiB']:.0f} MiB ({b['over_dumps_MiB']:.0f} MiB beyond the two dumps)",
     "2 s / 64 MiB beyond the dumps"),
    ("BM_MakePatchChangesInPadding", "`make-patch` with 1,000 / 50,000 one-byte changes in the 0xFF areas of a "
     "16 MiB dump",
     lambda b: f"{b['make_1000_s']:.2f} s / {b['make_50000_s']:.2f} s ({b['ratio']:.1f}x)", "at most 10x"),
    ("BM_WholeDumpPatch64MiB", "a whole-dump patch of 64 MiB (a 256 MiB `.spf`): `make-patch` / `apply-patch`",
     lambda b: f"{b['make_s']:.2f} s / {b['apply_s']:.2f} s ({b['apply_vs_make']:.1f}x)", "apply 2x the making"),
    ("BM_CliDiffCarry64MiB", "`quillon-cli diff` of two 64 MiB versions / `carry` of 20 resources and 1,000 byte "
     "ranges onto a moved version, whole processes",
     lambda b: f"{b['diff_ms']:.0f} ms / {b['carry_ms']:.0f} ms", "1 s / 3 s"),
    ("BM_DetectCli64MiB", "`quillon-cli detect` on a 64 MiB firmware with 200 melodies, whole process / "
     "`cat` of the file to /dev/null",
     lambda b: f"{b['detect_ms']:.0f} ms / {b['cat_ms']:.1f} ms ({b['detect_vs_cat']:.1f}x)", "8x `cat`"),
    ("BM_DetectSoundTable64MiB", "sound table detection over that dump / the loop comparing every offset with every melody",
     lambda b, all: f"{real_ms(b):.0f} ms / {real_ms(all['BM_NaiveSoundTable64MiB/iterations:1']) / 1000:.1f} s "
                    f"({real_ms(all['BM_NaiveSoundTable64MiB/iterations:1']) / real_ms(b):.0f}x)", "50x"),
]


def table(benchmarks):
    by_name = {b["name"]: b for b in benchmarks if b.get("run_type", "iteration") == "iteration"}
    lines = ["| what | measured / peer or limit in the same run | goal |", "| --- | --- | --- |"]
    for prefix, what, fmt, goal in ROWS:
        b = next((v for k, v in by_name.items() if k == prefix or k.startswith(prefix + "/")), None)
        if b is None or b.get("error_occurred"):
            continue
        try:
            text = fmt(b, by_name) if fmt.__code__.co_argcount == 2 else fmt(b)
            lines.append(f"| {what} | {text} | {goal} |")
        except (KeyError, ZeroDivisionError):
            continue
    return "\n".join(lines) + "\n"


def main():
    data = json.load(open(sys.argv[1]))
    text = table(data["benchmarks"])
    readme = sys.argv[2] if len(sys.argv) > 2 else None
    if not readme:
        sys.stdout.write(text)
        return
    content = open(readme).read()
    new, n = re.subn(r"^\| what \|[^\n]*\n(?:\|[^\n]*\n)+", lambda m: text, content, count=1, flags=re.M)
    if n != 1:
        sys.exit("no speed table found in " + readme)
    open(readme, "w").write(new)


if __name__ == "__main__":
    main()
