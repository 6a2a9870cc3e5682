#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/<target>/) from the layouts alone, with the
helpers of tests/plugin/fixtures/make_user_presets.py and none of the plug-in's code:

  fuzz_state          VST3 host states: int32 LE text length, the state document, int32 LE host
                      bypass flag; also a factory preset's raw list of 51 doubles, and junk
  fuzz_program_file   the user preset fixtures ("FPCh" and "FxCk") and cut or varied ones
  fuzz_page_messages  first byte 0: a page message's JSON text; 1: tag byte, then the payload
  fuzz_preferences    "preferences.json" contents

and the dictionaries of words that libFuzzer splices into inputs (state.dict, page.dict,
preferences.dict).

Usage: make_seeds.py   (rewrites the corpus folders and dictionaries beside this script)
"""
import base64
import json
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "plugin", "fixtures"))
import make_user_presets as presets  # noqa: E402

# Tag bytes of the page harness (its kTags table).
TAG_BYTE = {100: 0, 101: 1, 102: 2, 999: 3, -99: 4, 200: 5, -2: 6, 94: 7, -1: 8, 0: 9}


def host_state(values, bypass=0):
    text = presets.state_document(values)
    return struct.pack("<i", len(text)) + text + struct.pack("<i", bypass)


def state_seeds():
    d = presets.DEFAULTS
    seeds = {
        "defaults": host_state(d),
        "defaults_bypassed": host_state(d, 1),
        "drum_bus": host_state(presets.DRUM_BUS),
        "oversampling_4x": host_state(presets.with_values(d, {50: 2})),
        "oversampling_auto": host_state(presets.with_values(d, {50: 3})),
        "compressing": host_state(presets.with_values(d, {5: -40, 6: 20, 15: -30, 16: 8, 8: 1, 40: 18})),
        "auto_modes": host_state(presets.with_values(d, {47: 1, 48: 1, 49: 1, 44: 500, 45: 500})),
        "solo_and_bypass": host_state(presets.with_values(d, {2: 1, 11: 1, 22: 1, 43: 1})),
        "raw_values": b"".join(struct.pack("<d", v) for v in presets.DRUM_BUS),
        "empty_document": struct.pack("<i", 2) + b"{}" + struct.pack("<i", 0),
        "junk": bytes(range(100)),
    }
    return seeds


def program_seeds():
    seeds = {name[:-4]: make() for name, make in presets.FIXTURES.items()}
    drum = seeds["drum_bus"]
    seeds["cut_in_the_chunk"] = drum[:120]
    seeds["header_only"] = drum[:60]
    seeds["value_list_cut"] = seeds["value_list"][:100]
    return seeds


def samfui(tag, payload):
    return json.dumps({"msg": "SAMFUI", "msgTag": tag, "ctrlTag": -1,
                       "data": base64.b64encode(payload).decode("ascii")}, separators=(",", ":")).encode()


def page_seeds():
    json_messages = {
        "spvfui": b'{"msg":"SPVFUI","paramIdx":5,"value":0.25}',
        "bpcfui": b'{"msg":"BPCFUI","paramIdx":44}',
        "epcfui": b'{"msg":"EPCFUI","paramIdx":44}',
        "smmfui": b'{"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100}',
        "samfui_factory": samfui(100, b"Drum Bus"),
        "samfui_empty": samfui(100, b"Empty"),
        "samfui_save": samfui(102, b"Mine"),
        "samfui_load": samfui(101, b"Mine"),
        "samfui_dark": samfui(999, b'{"dark":"2"}'),
        "samfui_resize": samfui(-99, b'{"x":700.5,"y":466}'),
    }
    direct = {
        "factory": (100, b"Guitar Bus"),
        "save": (102, b"Preset"),
        "load": (101, b"Preset"),
        "preferences": (999, b'{"dark":"1"}'),
        "resize": (-99, b'{"x":100,"y":50}'),
        "other_tag": (200, b"[]"),
    }
    seeds = {"json_" + name: b"\x00" + text for name, text in json_messages.items()}
    for name, (tag, payload) in direct.items():
        seeds["tag_" + name] = b"\x01" + bytes([TAG_BYTE[tag]]) + payload
        seeds["wrapped_" + name] = b"\x02" + bytes([TAG_BYTE[tag]]) + payload
    seeds["raw_tag"] = b"\x01\xf5" + struct.pack("<i", 12345) + b"anything"
    return seeds


def preference_seeds():
    texts = [b'{"dark":2}', b'{"dark": 1.9}', b'{"dark":true}', b'{"dark":"2"}', b"[2]", b"{}", b"",
             b'{"dark":4294967298}', b'{"dark":1e300}', b'{"light":1,"dark":2}']
    return {f"preferences_{i}": t for i, t in enumerate(texts)}


def dict_entry(text):
    # libFuzzer's dictionary syntax: a quoted string with \\, \" and \xNN escapes.
    out = ""
    for byte in text.encode("utf-8"):
        c = chr(byte)
        out += "\\" + c if c in '\\"' else (c if 32 <= byte < 127 else "\\x%02X" % byte)
    return '"' + out + '"'


def write_dict(name, comment, words):
    with open(os.path.join(HERE, name), "w") as f:
        f.write("# " + comment + " Written by make_seeds.py.\n")
        for word in words:
            f.write(dict_entry(word) + "\n")


DOCUMENT_WORDS = ['{"params":[', '{"name":', '"value":', '],"version":"1.0.4"}', '"params"', '"name"', '"value"',
                  '"version"', "null", "true", "false", "-0.0", "1e308", "4.9e-324", "0.5", "[]", "{}"]
PAGE_WORDS = ['"msg"', '"SPVFUI"', '"BPCFUI"', '"EPCFUI"', '"SMMFUI"', '"SAMFUI"', '"msgTag"', '"ctrlTag"',
              '"data"', '"paramIdx"', '"value"', '"statusByte"', '"dataByte1"', '"dataByte2"', '"dark"', '"x"',
              '"y"', "Empty", "Drum Bus", "Bass Control", "Guitar Bus", "..", "/", "\\", ".fxp", "999", "-99",
              "100", "101", "102", "1e308", "-1"]


def main():
    write_dict("state.dict", "The state document's structure and the 51 parameter names.",
               DOCUMENT_WORDS + ['"%s"' % n for n in presets.NAMES])
    write_dict("page.dict", "The page messages' keys, names and tags.", PAGE_WORDS)
    write_dict("preferences.dict", "The preferences file's key and values.",
               ['{"dark":', '"dark"', "}", "true", "1e300", "-2147483649", "4294967298"])
    for target, seeds in (("fuzz_state", state_seeds()), ("fuzz_program_file", program_seeds()),
                          ("fuzz_page_messages", page_seeds()), ("fuzz_preferences", preference_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
