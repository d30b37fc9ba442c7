#!/usr/bin/env python3
"""Writes app/calls/livekit_ffi.proto: the part of the LiveKit client core's protocol that
the call media room uses, taken from the message tables the pinned package publishes
(third_party/livekit-ffi/node_modules/@livekit/rtc-ffi-bindings/proto/*_pb.js).

Field numbers and types are copied as they stand; every singular field is written
`optional` (proto2), so a field left out reads as absent, never as a silent default.
Only the arms of the envelopes listed in KEEP are written, and the messages they reach.
Run after a version change:  python3 scripts/livekit-proto.py > app/calls/livekit_ffi.proto
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent.parent
SRC = HERE / "third_party/livekit-ffi/node_modules/@livekit/rtc-ffi-bindings/proto"

REQUEST_ARMS = ["dispose", "connect", "disconnect", "publish_track", "unpublish_track", "set_subscribed",
                "set_local_attributes", "create_video_track", "create_audio_track", "local_track_mute",
                "new_video_stream", "new_video_source", "capture_video_frame", "new_audio_stream",
                "new_audio_source", "capture_audio_frame", "new_platform_audio"]
KEEP = {
    "FfiRequest": REQUEST_ARMS,
    "FfiResponse": REQUEST_ARMS,
    "FfiEvent": ["room_event", "track_event", "video_stream_event", "audio_stream_event", "connect",
                 "disconnect", "dispose", "publish_track", "unpublish_track", "capture_audio_frame",
                 "set_local_attributes", "logs", "panic"],
    "RoomEvent": ["participant_connected", "participant_disconnected", "local_track_published",
                  "local_track_unpublished", "track_published", "track_unpublished", "track_subscribed",
                  "track_unsubscribed", "track_muted", "track_unmuted", "participant_attributes_changed",
                  "connection_quality_changed", "connection_state_changed", "disconnected", "reconnecting",
                  "reconnected", "eos"],
    # the per-track statistics are not read
    "TrackEvent": [],
}
ROOTS = ["FfiRequest", "FfiResponse", "FfiEvent"]

SCALARS = {1: "double", 2: "float", 3: "int64", 4: "uint64", 5: "int32", 6: "fixed64", 7: "fixed32",
           8: "bool", 9: "string", 12: "bytes", 13: "uint32", 15: "sfixed32", 16: "sfixed64",
           17: "sint32", 18: "sint64"}

messages = {}  # full name -> list of field dicts
enums = {}     # full name -> list of (no, name)
local = {}     # JS constant -> full name (per file; names are unique across the package)

for f in sorted(SRC.glob("*_pb.js")):
    # one chunk per generated constant
    for chunk in re.split(r"\n(?=const \w+ = /\*@__PURE__\*/ proto2\.)", f.read_text()):
        head = re.match(r'const (\w+) = /\*@__PURE__\*/ proto2\.(makeEnum|makeMessageType)\(\s*"livekit\.proto\.([\w.]+)"', chunk)
        if not head:
            continue
        const, what, full = head.groups()
        local[const] = full
        body = chunk[: chunk.find("\n);")]
        if what == "makeEnum":
            enums[full] = [(int(n), nm) for n, nm in re.findall(r'\{no: (\d+), name: "(\w+)"', body)]
            continue
        fields = []
        for line in body.splitlines():
            line = line.strip()
            if not line.startswith("{ no:"):
                continue
            fd = {"no": int(re.search(r"no: (\d+)", line).group(1)), "name": re.search(r'name: "(\w+)"', line).group(1),
                  "kind": re.search(r'kind: "(\w+)"', line).group(1), "repeated": "repeated: true" in line,
                  "req": "req: true" in line}
            oneof = re.search(r'oneof: "(\w+)"', line)
            fd["oneof"] = oneof.group(1) if oneof else None
            if fd["kind"] == "scalar":
                fd["type"] = SCALARS[int(re.search(r"T: (\d+)", line).group(1))]
            elif fd["kind"] == "message":
                fd["ref"] = re.search(r"T: (\w+)", line).group(1)
            elif fd["kind"] == "enum":
                fd["ref"] = re.search(r"getEnumType\((\w+)\)", line).group(1)
            elif fd["kind"] == "map":
                k = SCALARS[int(re.search(r"K: (\d+)", line).group(1))]
                v = SCALARS[int(re.search(r'V: \{kind: "scalar", T: (\d+)', line).group(1))]
                fd["type"] = f"map<{k}, {v}>"
            fields.append(fd)
        messages[full] = fields

for name, fields in messages.items():
    for fd in fields:
        if "ref" in fd:
            fd["type"] = local[fd["ref"]]

def kept(name):
    fields = messages[name]
    short = name.split(".")[-1] if name in KEEP else name
    if name in KEEP:
        return [fd for fd in fields if fd["oneof"] is None or fd["name"] in KEEP[name]]
    return fields

need_m, need_e = set(), set()
def reach(name):
    if name in need_m:
        return
    need_m.add(name)
    if "." in name:  # a nested message brings its parent
        reach(name.rsplit(".", 1)[0])
    for fd in kept(name):
        t = fd.get("type", "")
        if t in messages:
            reach(t)
        elif t in enums:
            need_e.add(t)
            if "." in t:
                reach(t.rsplit(".", 1)[0])
for r in ROOTS:
    reach(r)

def rel(t, scope):
    return t  # full names inside the package resolve from anywhere

def emit_message(name, indent):
    out = [f"{indent}message {name.split('.')[-1]} {{"]
    inner = indent + "  "
    for e in sorted(n for n in need_e if n.rsplit(".", 1)[0] == name and "." in n):
        out += emit_enum(e, inner)
    for sub in sorted(n for n in need_m if "." in n and n.rsplit(".", 1)[0] == name):
        out += emit_message(sub, inner)
    fields = kept(name)
    groups = {}
    for fd in fields:
        if fd["oneof"]:
            groups.setdefault(fd["oneof"], []).append(fd)
    done = set()
    for fd in fields:
        t = fd["type"]
        t = "." + "livekit.proto." + t if t in messages or t in enums else t
        if fd["oneof"]:
            if fd["oneof"] in done:
                continue
            done.add(fd["oneof"])
            out.append(f"{inner}oneof {fd['oneof']} {{")
            for o in groups[fd["oneof"]]:
                ot = o["type"]
                ot = ".livekit.proto." + ot if ot in messages or ot in enums else ot
                out.append(f"{inner}  {ot} {o['name']} = {o['no']};")
            out.append(f"{inner}}}")
        elif fd["kind"] == "map":
            out.append(f"{inner}{t} {fd['name']} = {fd['no']};")
        else:
            label = "repeated" if fd["repeated"] else "optional"
            out.append(f"{inner}{label} {t} {fd['name']} = {fd['no']};")
    out.append(f"{indent}}}")
    return out

def emit_enum(name, indent):
    out = [f"{indent}enum {name.split('.')[-1]} {{"]
    for no, nm in enums[name]:
        out.append(f"{indent}  {nm} = {no};")
    out.append(f"{indent}}}")
    return out

lines = ["// The part of the LiveKit client core's protocol (livekit.proto, version 0.12.73 of",
         "// @livekit/rtc-ffi-bindings) that the call media room speaks over the core's C interface.",
         "// Written by scripts/livekit-proto.py from the package's published message tables.",
         'syntax = "proto2";', "", "package livekit.proto;", "", "option optimize_for = LITE_RUNTIME;", ""]
for e in sorted(n for n in need_e if "." not in n):
    lines += emit_enum(e, "") + [""]
for m in sorted(n for n in need_m if "." not in n):
    lines += emit_message(m, "") + [""]
sys.stdout.write("\n".join(lines))
