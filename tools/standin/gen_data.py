#!/usr/bin/env python3
"""Regenerates the stand-in's sample data under data/ (deterministic: same bytes every run).

    python3 gen_data.py            # rewrite data/
    python3 gen_data.py --check    # exit 1 when data/ differs from what this script makes

Everything the program reads as text is GBK with CR LF line ends, as on the real servers.
"""
import argparse
import hashlib
import json
import pathlib
import shutil
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data"

# The only account of a fresh state folder. The server keeps the SHA-1 digest that the client
# sends in place of the password (the password itself never leaves the client).
TEST_USER = "tester"
TEST_PASSWORD = "secret123"

ANNOUNCED_CLIENT_VERSION = "2.42"   # the version whose program file the update area carries


def gbk(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("gbk")


def pseudo_random(seed, size):
    """Deterministic filler for binary plug-in files (no repeating runs that hide offset bugs)."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def tga(width, height):
    """An uncompressed 32-bit TGA: 18-byte header, then a gradient that does not repeat per row."""
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    width & 255, width >> 8, height & 255, height >> 8, 32, 8])
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes([(x ^ y) & 255, (x * 3 + y) & 255, (x * y) & 255, 255])
    return header + bytes(pixels)


# ---------------------------------------------------------------------------------------------
# Plug-ins. Each: folder, name, description, author, and the files (path inside the folder,
# content maker taking the edition's version). info.ini is added to every plug-in.

def lua(title, body):
    return lambda version: gbk(f"-- {title} v{version}\n-- 由发布脚本生成，请勿手工修改\n{body}\n")


def ini_frame(frame):
    return lambda version: gbk(f"[{frame}]\n._WndType=WndFrame\nw=320\nh=240\n"
                               f"; version {version}\n")


PLUGINS = {
    "Vuri_AuctionTip": {
        "name": "拍卖行助手",
        "desc": "在拍卖行物品提示中显示参考价格与近期成交均价",
        "author": "维瑞",
        "files": {
            "AuctionTip.lua": lua("拍卖行助手", "AuctionTip = AuctionTip or {}\n"
                                  "AuctionTip.szDataPath = \"interface\\\\Vuri_AuctionTip\\\\Data\\\\\"\n"
                                  "function AuctionTip.OnFrameCreate()\n\tthis:RegisterEvent(\"AUCTION_LOOKUP\")\nend"),
            "AuctionTip.ini": ini_frame("AuctionTip"),
            "lang\\zhcn.lua": lua("简体中文", "AuctionTip.L = { price = \"参考价\", avg = \"均价\" }"),
            "lang\\zhtw.lua": lua("繁體中文", "AuctionTip.L = { price = \"參考價\", avg = \"均價\" }"),
        },
    },
    "Miren_RaidGrid": {
        "name": "团队面板",
        "desc": "简洁的团队框架，显示增益、减益与距离",
        "author": "米壬",
        "files": {
            "RaidGrid.lua": lua("团队面板", "RaidGrid = {}\nfunction RaidGrid.OnFrameCreate()\n\tRaidGrid.Layout(5, 5)\nend"),
            "RaidGrid.ini": ini_frame("RaidGrid"),
            "skin\\default.ini": lambda version: gbk("[skin]\nname=默认\nframe=frame.tga\n"),
            # Bigger than the downloader's 100 KiB write-back buffer, so a run crosses it.
            "skin\\frame.tga": lambda version: tga(256, 128),
        },
    },
    "Taro_BuffMon": {
        "name": "状态监控",
        "desc": "监控自身与目标的增益减益，计时提醒",
        "author": "芋头",
        "files": {
            "BuffMon.lua": lua("状态监控", "BuffMon = { nInterval = 8 }"),
            "BuffMon.ini": ini_frame("BuffMon"),
            "data\\buff_list.lua": lua("监控列表", "BuffMon.tList = { [103] = \"坐忘无我\", [2719] = \"青霄飞羽\" }"),
            "icon\\buff.tga": lambda version: tga(16, 16),
        },
    },
    "Qiu_MapMark": {
        "name": "地图标记",
        "desc": "在大地图上标记采集点、任务点与宝藏",
        "author": "秋",
        "files": {
            "MapMark.lua": lua("地图标记", "MapMark = { bShowHerb = true, bShowOre = true }"),
            "MapMark.ini": ini_frame("MapMark"),
            "data\\points.lua": lua("坐标数据", "MapMark.tPoints = { {map = 6, x = 1520, y = 3310, t = \"药\"} }"),
        },
    },
    "Hua_ChatBar": {
        "name": "聊天栏增强",
        "desc": "频道快捷切换、表情与聊天记录",
        "author": "花间",
        "files": {
            "ChatBar.lua": lua("聊天栏增强", "ChatBar = { tChannels = {\"近聊\", \"门派\", \"帮会\", \"队伍\"} }"),
            "ChatBar.ini": ini_frame("ChatBar"),
            "emotion\\list.ini": lambda version: gbk("[emotion]\nnum=2\n1=微笑\n2=大笑\n"),
        },
    },
}

# Per edition: the area under www/, the plug-ins with their versions, the deletion list.
EDITIONS = {
    "KingSoft": {
        "title": "金山正式版",
        "plugins": {"Vuri_AuctionTip": "1.32", "Miren_RaidGrid": "2.05", "Taro_BuffMon": "1.4",
                    "Qiu_MapMark": "0.9"},
        "delete": ["Vuri_PriceTip\\", "Miren_RaidGrid\\RaidGrid_old.lua", "Taro_BuffMon\\cache\\"],
    },
    "KingSoft_exp": {
        "title": "金山体验版",
        "plugins": {"Vuri_AuctionTip": "1.33", "Miren_RaidGrid": "2.1", "Taro_BuffMon": "1.5",
                    "Qiu_MapMark": "1.0"},
        "delete": ["Vuri_PriceTip\\", "Qiu_MapMark\\data\\old_points.lua"],
    },
    "Snda": {
        "title": "盛大版",
        "plugins": {"Vuri_AuctionTip": "1.30", "Miren_RaidGrid": "2.05", "Hua_ChatBar": "1.12",
                    "Taro_BuffMon": "1.4"},
        "delete": ["Vuri_PriceTip\\", "Hua_ChatBar\\emotion\\old.ini"],
    },
}


def info_ini(folder, plugin, version):
    return gbk(f"[{folder}]\nname={plugin['name']}\ndesc={plugin['desc']}\n"
               f"Vuri_version={version}\nauthor={plugin['author']}\n")


def plugin_files(folder, version):
    """(path relative to interface\\, bytes), info.ini first."""
    plugin = PLUGINS[folder]
    files = [(f"{folder}\\info.ini", info_ini(folder, plugin, version))]
    for rel, make in plugin["files"].items():
        files.append((f"{folder}\\{rel}", make(version)))
    return files


def manifest(edition):
    published = EDITIONS[edition]
    lines = [f"; 锦函插件发布清单 - {published['title']}",
             "; 本文件由发布脚本生成，手工修改会在下次发布时丢失", "",
             "[interface]"]
    folders = sorted(published["plugins"])
    for folder in folders:
        p = PLUGINS[folder]
        lines.append(f"{folder}={published['plugins'][folder]}/{p['name']}/{p['desc']}/{p['author']}")
    lines += ["", "[DeleteFile]", f"num={len(published['delete'])}"]
    lines += [f"DelFile{i}={path}" for i, path in enumerate(published["delete"], 1)]
    for folder in folders:
        files = plugin_files(folder, published["plugins"][folder])
        lines += ["", f"[{folder}]", f"num={len(files)}"]
        lines += [f"{folder}{i}={rel}" for i, (rel, _) in enumerate(files, 1)]
    return gbk("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# Price archive: what Vuri_AuctionTip reads from its Data folder.

PRICE_ENTRIES = [
    ("PriceInfo.ini", gbk("[Info]\nUpdateTime=2024-05-01 04:00:00\nServerCount=2\n")),
    # Names as GBK without the UTF-8 flag, the way Windows archivers on Chinese systems write them.
    ("price/电信一区.lua",
     gbk("-- 电信一区 参考价（金/银/铜）\nreturn {\n\t[\"5_2863\"] = {12, 50, 0},\n\t[\"5_3021\"] = {0, 85, 20},\n}\n")),
    ("price/双线一区.lua",
     gbk("-- 双线一区 参考价（金/银/铜）\nreturn {\n\t[\"5_2863\"] = {11, 80, 0},\n\t[\"5_3021\"] = {0, 90, 0},\n}\n")),
]
PRICE_TIME = (2024, 5, 1, 4, 0, 0)


def price_zip():
    """A plain deflated ZIP built record by record (zipfile would mark the names as UTF-8)."""
    y, mo, d, h, mi, s = PRICE_TIME
    dostime = (h << 11) | (mi << 5) | (s // 2)
    dosdate = ((y - 1980) << 9) | (mo << 5) | d
    out = bytearray()
    central = bytearray()
    for name, data in PRICE_ENTRIES:
        raw_name = name.encode("gbk")
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        body = packer.compress(data) + packer.flush()
        crc = zlib.crc32(data)
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, dostime, dosdate, crc,
                           len(body), len(data), len(raw_name), 0) + raw_name + body
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, dostime, dosdate,
                               crc, len(body), len(data), len(raw_name), 0, 0, 0, 0,
                               0o644 << 16, offset) + raw_name
    count = len(PRICE_ENTRIES)
    end_record = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(out), 0)
    return bytes(out + central + end_record)


# ---------------------------------------------------------------------------------------------

def texts():
    """Every file of data/ as {relative path: bytes}."""
    files = {}
    www = "www/"
    for edition, published in EDITIONS.items():
        area = f"{www}Plugin/{edition}/"
        files[area + "Config.ini"] = manifest(edition)
        for folder, version in published["plugins"].items():
            for rel, data in plugin_files(folder, version):
                files[area + "Interface/" + rel.replace("\\", "/")] = data

    files[www + "Client/verinfo.txt"] = gbk(
        f"玄枢匣 V{ANNOUNCED_CLIENT_VERSION} 更新说明\n"
        "1. 一键更新改为单连接下载，速度更快。\n"
        "2. 修正盛大版游戏目录识别错误的问题。\n"
        "3. 配置上传支持多级大区目录。\n"
        "4. 拍卖行价格数据改为增量刷新。\n")
    # Stand-in for the signed program file of the update area: large enough to be accepted as a
    # download (more than 1000 bytes), never a valid signed program.
    files[www + f"Client/updata/{ANNOUNCED_CLIENT_VERSION}/Vandra.exe"] = (
        b"MZ" + b"\0" * 58 + b"\x80\0\0\0" + b"VANDRA STAND-IN PLACEHOLDER, NOT A PROGRAM\r\n"
        + pseudo_random("Vandra.exe", 4000))

    files[www + "jx3gc/zhcn/autoupdateentry.txt"] = gbk(
        "[version]\nLatestVersion=1.0.0.1782\nMinVersion=1.0.0.1500\n"
        "[server]\nUpdateServer=autoupdate\nPatchList=patchlist_zhcn.txt\n")
    files[www + "jxqy3/zhcn_snda/autoupdateentry.txt"] = gbk(
        "[version]\nLatestVersion=1.0.0.1779\nMinVersion=1.0.0.1500\n"
        "[server]\nUpdateServer=autoupdate_snda\nPatchList=patchlist_zhcn_snda.txt\n")

    page = ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>{title}</title>\n</head>\n"
            "<body>\n<h1>{title}</h1>\n<p>{body}</p>\n</body>\n</html>\n")
    pages = {
        "1107/m_173800536591.html": ("岚启玄枢匣", "本地替身服务器的门户首页。插件、价格数据与配置同步均由本机提供。"),
        "index.html": ("剑叁专区", "本地替身：游戏专区。"),
        "chajian/index.html": ("单体插件", "本地替身：插件下载页。"),
        "forum-728-1.html": ("剑叁论坛", "本地替身：论坛版块。"),
        "jx3/index.php": ("剑叁数据库", "本地替身：游戏数据库。"),
        "register.html": ("注册帐号", "本地替身不开放注册，请使用测试帐号 tester。"),
    }
    for path, (title, body) in pages.items():
        files[www + path] = gbk(page.format(title=title, body=body))
    files[www + "jx3/rovida/log.txt"] = gbk(
        "插件更新日志\n"
        "2024-05-01 拍卖行助手 1.32：价格提示显示近期成交均价。\n"
        "2024-04-20 团队面板 2.05：新增距离显示。\n"
        "2024-04-02 状态监控 1.4：修正计时误差。\n")

    archive = price_zip()
    files["price/price.zip"] = archive
    files["price/price.md5"] = hashlib.md5(archive).hexdigest().encode("ascii")

    accounts = {TEST_USER: {"password_sha1": hashlib.sha1(TEST_PASSWORD.encode("gbk")).hexdigest()}}
    files["accounts.json"] = (json.dumps(accounts, indent=2, sort_keys=True) + "\n").encode("ascii")
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    wanted = texts()
    if args.check:
        present = {p.relative_to(DATA).as_posix(): p.read_bytes()
                   for p in DATA.rglob("*") if p.is_file()} if DATA.exists() else {}
        differing = sorted(set(wanted) ^ set(present)
                           | {k for k in wanted.keys() & present.keys() if wanted[k] != present[k]})
        for name in differing:
            print("differs:", name)
        return 1 if differing else 0
    if DATA.exists():
        shutil.rmtree(DATA)
    for rel, data in wanted.items():
        target = DATA / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    print(f"wrote {len(wanted)} files under {DATA}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
