#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs from the stand-in's sample data and the
replies it sends. Run once after changing the samples; the seeds are kept in
the repository with any input that once found a fault."""
import json
import pathlib
import struct
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
DATA = ROOT / "tools" / "standin" / "data"
CORPUS = HERE / "corpus"


def seed(target, name, content):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(content if isinstance(content, bytes) else content.encode("gbk"))


def reply(status, reason, body, connection="keep-alive", version="HTTP/1.1"):
    head = (f"{version} {status} {reason}\r\nServer: standin\r\nContent-Type: text/plain; charset=gbk\r\n"
            f"Content-Length: {len(body)}\r\nCache-Control: no-cache\r\nConnection: {connection}\r\n\r\n")
    return head.encode("latin-1") + body


def blob(data):
    return struct.pack("<II", 0x033E0F0D, len(data)) + (zlib.compress(data) if data else b"")


# Manifests of the three editions and plug-in descriptions.
manifests = sorted((DATA / "www" / "Plugin").glob("*/Config.ini"))
for path in manifests:
    seed("manifest", path.parent.name + ".ini", path.read_bytes())
for path in sorted((DATA / "www" / "Plugin" / "KingSoft").rglob("info.ini"))[:2]:
    seed("manifest", "info-" + path.parent.name + ".ini", path.read_bytes())

# Paths: every file a manifest lists (first byte: folder allowed), and the
# member names of the price archive.
paths = set()
for path in manifests:
    for line in path.read_bytes().split(b"\n"):
        key, _, value = line.strip().partition(b"=")
        if value and (b"\\" in value or b"/" in value) and not value.startswith(b"http"):
            paths.add(value)
for i, value in enumerate(sorted(paths)[:12]):
    seed("safe_path", f"manifest-{i}", bytes([i & 1]) + value)
with zipfile.ZipFile(DATA / "price" / "price.zip") as archive:
    for i, info in enumerate(archive.infolist()):
        raw = info.filename.encode("cp437") if not info.flag_bits & 0x800 else info.filename.encode("utf-8")
        seed("safe_path", f"price-{i}", b"\x00" + raw)
seed("safe_path", "folder", b"\x01Vuri_AuctionTip\\Data\\")

# Addresses as the server list and the settings give them.
for i, url in enumerate(["http://127.0.0.1", "http://127.0.0.1:8080/Plugin/KingSoft/Config.ini",
                         "http://dl.example.com/jx3/vandra/login.php?x=1&y=2",
                         "HTTP://Host:80/Interface\\Vuri_AuctionTip\\info.ini"]):
    seed("url", f"url-{i}", url.encode("latin-1"))

# Undo runs: a run name, then its manifest (as written now, by an earlier
# version, and cut short by a killed run).
seed("backup_manifest", "current", b"3-20261215-100854\x00A\tN\\n.lua\r\nW\tN\\n.lua\t7\t33D208DE\r\n"
     b"I\tbf_x\tbf_x-1\r\nF\tA\\empty\\\r\nX\tB\r\nU\tC\r\n")
seed("backup_manifest", "earlier", b"20261201-120000-2\x00K\tA\\a.lua\r\nA\tN\\n.lua\r\nI\tbf_x\tbf_x-1\r\nX\tB\r\n")
seed("backup_manifest", "cut-short", b"1-20261215-100854\x00A\t\xb2\xe5\xbc\xfe\\\x81\x5c.lua\r\nW\ta.lua\t12")

# Replies as the stand-in sends them (first byte: the size of each piece read).
body = (manifests[0]).read_bytes()
seed("reply_head", "manifest", b"\x40" + reply(200, "OK", body))
seed("reply_head", "not-found", b"\x07" + reply(404, "Not Found", b"not found\n", "close"))
seed("reply_head", "http10", b"\x10" + reply(200, "OK", b"abc", "close", "HTTP/1.0") + b"extra")
seed("reply_head", "two-replies", b"\x20" + reply(200, "OK", b"one") + reply(200, "OK", b"two"))

# One connection's replies (mode, piece size, requests, then the bytes): in
# step, one announcing more than it has, a reply too many, an interim reply;
# and well-formed streams built from the input (mode 2).
seed("reply_stream", "in-step", b"\x01\x10\x02" + reply(200, "OK", b"one") + reply(404, "Not Found", b"two"))
seed("reply_stream", "length-too-long", b"\x01\x05\x03" + b"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\none"
     + reply(200, "OK", b"two") + reply(200, "OK", b"three"))
seed("reply_stream", "reply-too-many", b"\x01\x03\x00" + reply(200, "OK", b"one") + reply(200, "OK", b"EVIL"))
seed("reply_stream", "interim", b"\x00\x08\x00" + b"HTTP/1.1 100 Continue\r\n\r\n" + reply(200, "OK", b"x"))
seed("reply_stream", "built", b"\x02\x04\x03" + b"\x05hello\x00\x81abc\x00\x00")

# JSON replies of the account servers.
listing = {"tester_r1[$]r2_s_role.dat": "2026-01-01 12:00:00", "tester_电信一区_长安城_角色.dat": "2026-01-02 08:30:00"}
for name, value in [("login", {"msgid": 12, "data": "abc=="}), ("wrong", {"msgid": 7, "data": "wrong account or password"}),
                    ("list", {"msgid": 12, "data": json.dumps(listing, ensure_ascii=False)}),
                    ("bad-key", {"msgid": 3, "error": "invalid authkey"})]:
    seed("account_replies", name, json.dumps(value, ensure_ascii=False).encode("utf-8"))

# Parts of stored names (account, region, server, role, then a listed name).
for i, parts in enumerate([["tester", "电信一区", "长安城", "角色", "tester_r1[$]r2_s_role.dat"],
                           ["my_acc", "r1\\r2", "s_1", "r_o_le", "a_r[$][#]x_s[#]1_r[#]o[#]le.dat"]]):
    seed("config_names", f"names-{i}", b"\x00".join(p.encode("gbk") for p in parts))

# Names to split: stored names as the list reply holds them, paths below
# userdata\ as the upload finds them, and four parts to store and split again.
for i, name in enumerate(["tester_r1[$]r2_s_role.dat", "my[#]acc_电信一区_长安城_角[#]色.DAT",
                          "acc_r_s_role.txt", "acc_" + "_" * 40 + ".dat"]):
    seed("config_name_split", f"stored-{i}", name)
for i, path in enumerate(["my_acc\\电信一区\\二线\\长安_角色.dat", "acc\\r1\\s1_role_x.dat", "acc\\s_role.dat"]):
    seed("config_name_split", f"path-{i}", path)
seed("config_name_split", "parts", b"\x00".join(p.encode("gbk") for p in ["my_acc", "r1\\r2", "s_1", "role"]))

# Containers: a settings file with and without config.dat, and the empty one.
settings = b"[Setting]\r\nChatFont=12\r\n" * 20
seed("compressed_blob", "character", blob(settings))
seed("compressed_blob", "bundle", blob(settings + b"*" * 88 + b"config.dat\x00\x01\x02"))
seed("compressed_blob", "empty", blob(b""))

# Texts the helpers read: versions, trimmed values, GBK with trail bytes "\" and A1.
for i, text in enumerate(["2.42", " 1.2.3 ", "1e999", "\xa1\xa1v\xa1\xa1", "D:\\\x95\x5c\\JX3\\"]):
    seed("text", f"text-{i}", text.encode("latin-1"))
seed("text", "verinfo", (DATA / "www" / "Client" / "verinfo.txt").read_bytes())
