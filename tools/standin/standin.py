#!/usr/bin/env python3
"""Local stand-in of every server the Vandra client talks to, on one loopback listener.

    python3 tools/standin/standin.py --bind 127.0.0.1 --port 80 --data /tmp/standin-state

Prints the listening port on stdout (one line) once it accepts connections. Python standard
library only. See README.md beside this file for the paths and the settings it writes.
"""
import argparse
import email.utils
import hashlib
import http.server
import ipaddress
import json
import os
import pathlib
import re
import secrets
import shutil
import sys
import threading
import time
import urllib.parse
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SAMPLE_DATA = HERE / "data"

SERVER_LIST_PATH = "/jx3/vandra/SeverList.xml"
LOGIN_PATH = "/jx3/vandra/login.php"
CONFIG_FILES_PATH = "/jx3/vandra/configfile/"
PRICE_PATHS = ("/price/", "/price/index.php")
# The program file of an announced version, behind any distribution prefix.
UPDATE_FILE_PATTERN = re.compile(r"(?:/[^/]+)*/Client/updata/[^/]+/Vandra\.exe")
EDITION_AREAS = ("KingSoft", "KingSoft_exp", "Snda")
# Two alternatives per server-list entry, as the real list has two distribution servers. Both are
# served by this listener; the prefix only makes the two addresses differ.
MIRROR_PREFIXES = ("/dl1", "/dl2")

MSG_OK = 12
MSG_WRONG_LOGIN = 7
MSG_BAD_REQUEST = 5
MSG_BAD_KEY = 8
MSG_UNKNOWN_ACTION = 1

CONTAINER_MAGIC = b"\x0d\x0f\x3e\x03"
MAX_BODY = 16 * 1024 * 1024
MAC_PATTERN = re.compile(r"[0-9A-F]{2}(?:-[0-9A-F]{2}){5}")
SHA1_PATTERN = re.compile(r"[0-9a-f]{40}")
STORED_NAME_PATTERN = re.compile(r"(.+?)_(.+?)_(.+?)_(.+)\.dat", re.IGNORECASE | re.DOTALL)

CONTENT_TYPES = {
    ".html": "text/html; charset=gbk", ".php": "text/html; charset=gbk",
    ".txt": "text/plain; charset=gbk", ".ini": "text/plain; charset=gbk",
    ".lua": "text/plain; charset=gbk", ".xml": "text/xml; charset=gbk",
    ".zip": "application/zip", ".tga": "image/x-tga", ".exe": "application/octet-stream",
}


def ascii_lower(text):
    """The client lower-cases only ASCII letters before hashing the user name."""
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in text)


def user_folder_digest(user_name):
    return hashlib.md5(ascii_lower(user_name).encode("utf-8")).hexdigest()


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


# ---------------------------------------------------------------------------------------------
# Persistent state: accounts, issued keys and the stored configuration files.

class State:
    """Everything that survives a restart, kept as JSON and plain files in the data folder:

    accounts.json   {user: {"password_sha1": ...}}       seeded from the sample data
    keys.json       {key: {"user", "mac", "issued"}}
    configs.json    {user: {stored file name: upload time}}   upload order
    configfile/aa/bb/<md5 of user>/<stored file name>        the uploaded containers
    """

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.lock = threading.Lock()
        if not (self.folder / "accounts.json").exists():
            shutil.copyfile(SAMPLE_DATA / "accounts.json", self.folder / "accounts.json")
        self.accounts = self._load("accounts.json")
        self.keys = self._load("keys.json")
        self.configs = self._load("configs.json")

    def _load(self, name):
        path = self.folder / name
        if not path.exists():
            return {}
        return json.loads(path.read_text(encoding="utf-8"))

    def _save(self, name, value):
        # Write then rename, so a killed stand-in never leaves half a file behind.
        path = self.folder / name
        tmp = path.with_suffix(".tmp")
        tmp.write_text(json.dumps(value, ensure_ascii=False, indent=1), encoding="utf-8")
        os.replace(tmp, path)

    def find_account(self, user_name):
        """Account names match without regard to ASCII letter case; returns the stored name."""
        wanted = ascii_lower(user_name)
        for name in self.accounts:
            if ascii_lower(name) == wanted:
                return name
        return None

    def login(self, user_name, password_sha1, mac):
        with self.lock:
            name = self.find_account(user_name)
            if name is None or self.accounts[name].get("password_sha1") != password_sha1:
                return None
            key = secrets.token_hex(16)
            self.keys[key] = {"user": name, "mac": mac.upper(), "issued": now_text()}
            self._save("keys.json", self.keys)
            return key

    def user_of_key(self, key, mac):
        """The account a key was issued to, when it was issued to this machine."""
        with self.lock:
            entry = self.keys.get(key)
            if entry is None or entry["mac"] != mac.upper():
                return None
            return entry["user"]

    def stored_path(self, user, name):
        digest = user_folder_digest(user)
        return self.folder / "configfile" / digest[:2] / digest[2:4] / digest / name

    def store(self, user, name, blob):
        with self.lock:
            path = self.stored_path(user, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            tmp = path.with_name(path.name + ".part")
            tmp.write_bytes(blob)
            os.replace(tmp, path)
            entries = self.configs.setdefault(user, {})
            entries.pop(name, None)  # a new upload of the same name moves to the end
            entries[name] = now_text()
            self._save("configs.json", self.configs)

    def listing(self, user):
        with self.lock:
            return dict(self.configs.get(user, {}))

    def delete(self, user, name):
        with self.lock:
            entries = self.configs.get(user, {})
            if name not in entries:
                return False
            del entries[name]
            self._save("configs.json", self.configs)
            try:
                self.stored_path(user, name).unlink()
            except FileNotFoundError:
                pass
            return True

    def stored_file(self, digest, name):
        """The container under the download path, or None (path built only from checked parts)."""
        path = self.folder / "configfile" / digest[:2] / digest[2:4] / digest / name
        return path if path.is_file() else None


def file_validators(mtime, size):
    """A file's ETag and Last-Modified as nginx makes them: its time and size in hexadecimal."""
    return f'"{int(mtime):x}-{size:x}"', email.utils.formatdate(int(mtime), usegmt=True)


def not_modified(headers, etag, modified):
    """Whether a request's condition holds as nginx judges it: If-None-Match decides alone when
    present (a list, weak tags compared weakly, "*" for any); otherwise If-Modified-Since must
    equal the file's time exactly."""
    match = headers.get("If-None-Match")
    if match is not None:
        tags = [t.strip() for t in match.split(",")]
        strip = lambda t: t[2:] if t.startswith("W/") else t
        return "*" in tags or any(strip(t) == strip(etag) for t in tags)
    return headers.get("If-Modified-Since", "").strip() == modified


def now_text():
    return time.strftime("%Y-%m-%d %H:%M:%S")


# ---------------------------------------------------------------------------------------------
# Request parsing helpers.

def parse_form(body):
    """application/x-www-form-urlencoded as the client writes it: values percent-encoded as
    UTF-8, spaces left as they are, so "+" is never a space here."""
    fields = {}
    for pair in body.split(b"&"):
        if not pair:
            continue
        name, _, value = pair.partition(b"=")
        fields[name.decode("latin-1")] = urllib.parse.unquote_to_bytes(value).decode("utf-8", "replace")
    return fields


def parse_multipart(body, content_type):
    """{field name: (file name or None, content bytes)} of a multipart/form-data body; None when
    the body is not well formed. Parts are split at CR LF + delimiter, so the binary container
    never needs escaping."""
    match = re.search(r'boundary=(?:"([^"]+)"|([^\s;]+))', content_type)
    if not match:
        return None
    delimiter = b"--" + (match.group(1) or match.group(2)).encode("latin-1")
    if not body.startswith(delimiter):
        return None
    fields = {}
    for part in body[len(delimiter):].split(b"\r\n" + delimiter):
        if part.startswith(b"--"):
            return fields
        if not part.startswith(b"\r\n"):
            return None
        head, sep, content = part[2:].partition(b"\r\n\r\n")
        if not sep:
            return None
        head_text = head.decode("utf-8", "replace")
        name = re.search(r'\bname="([^"]*)"', head_text)
        if not name:
            return None
        file_name = re.search(r'\bfilename="([^"]*)"', head_text)
        fields[name.group(1)] = (file_name.group(1) if file_name else None, content)
    return None  # no closing delimiter


def check_container(blob):
    """The stored container: magic, uncompressed length, one zlib stream. Returns a reason when
    it is not one."""
    if len(blob) < 8 or blob[:4] != CONTAINER_MAGIC:
        return "not a config container"
    length = int.from_bytes(blob[4:8], "little")
    if length == 0:
        return None if len(blob) == 8 else "trailing bytes after an empty container"
    try:
        inflated = zlib.decompress(blob[8:])
    except zlib.error:
        return "compressed data is damaged"
    if len(inflated) != length:
        return "length does not match the compressed data"
    return None


def valid_stored_name(name):
    return (bool(STORED_NAME_PATTERN.fullmatch(name)) and not name.startswith(".")
            and not any(c in name for c in "/\\\0") and len(name.encode("utf-8")) <= 200)


def decode_path_bytes(raw):
    """Request paths arrive percent-encoded UTF-8 (the client's form encoding) or as raw bytes
    of the Chinese code page (the socket downloader sends paths unconverted)."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("gbk", "replace")


def server_list_xml(base, client_version, config_host, config_port):
    def alternatives(role, indent):
        return "".join(f'{indent}<Server OnlinePath="{base}{prefix}/{role}" />\r\n'
                       for prefix in MIRROR_PREFIXES)

    plugin = "".join(f"\t\t<{area}>\r\n{alternatives(f'Plugin/{area}/', chr(9) * 3)}\t\t</{area}>\r\n"
                     for area in EDITION_AREAS)
    text = ('<?xml version="1.0" encoding="gbk"?>\r\n'
            "<!-- 玄枢匣服务器列表：本地替身，所有地址都指回本机 -->\r\n"
            "<VandraSerList>\r\n"
            f'\t<Client version="{client_version}">\r\n{alternatives("Client/", chr(9) * 2)}\t</Client>\r\n'
            f"\t<Plugin>\r\n{plugin}\t</Plugin>\r\n"
            f'\t<Price>\r\n\t\t<Server OnlinePath="{base}{PRICE_PATHS[1]}" />\r\n\t</Price>\r\n'
            "\t<UserConfig>\r\n"
            f'\t\t<Server Host="{config_host}" Addr="{LOGIN_PATH}" Port="{config_port}" />\r\n'
            f'\t\t<ConfigDownland OnlinePath="{base}{CONFIG_FILES_PATH}" />\r\n'
            "\t</UserConfig>\r\n"
            "</VandraSerList>\r\n")
    return text.encode("gbk")


# ---------------------------------------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"     # keep-alive: the one-click update fetches every file on one connection
    disable_nagle_algorithm = True    # otherwise delayed ACKs add ~20 ms to every small reply
    timeout = 120                     # idle kept-alive connections end eventually
    server_version = "VandraStandin/1.0"
    sys_version = ""

    # -- plumbing --------------------------------------------------------------------------

    def parse_request(self):
        # The client's form encoding leaves spaces unencoded, so a stored file name with a space
        # arrives as a request line of more than three words; take the middle as the path.
        words = self.raw_requestline.rstrip(b"\r\n").split(b" ")
        if len(words) > 3 and words[-1].startswith(b"HTTP/"):
            self.raw_requestline = b" ".join([words[0], b"%20".join(words[1:-1]), words[-1]]) + b"\r\n"
        return super().parse_request()

    def reply(self, status, body, content_type="text/plain; charset=gbk", head_only=False, extra=()):
        # Status line, headers and body in one write: one segment per reply on loopback.
        reason = self.responses.get(status, ("",))[0]
        lines = [f"HTTP/1.1 {status} {reason}",
                 f"Server: {self.server_version}",
                 f"Date: {self.date_time_string()}",
                 f"Content-Type: {content_type}",
                 f"Content-Length: {len(body)}",
                 *extra,
                 "Cache-Control: no-cache",
                 "Connection: " + ("close" if self.close_connection else "keep-alive")]
        head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        self.wfile.write(head if head_only else head + body)
        self.log_request(status, len(body))

    def send_error(self, code, message=None, explain=None):
        # Errors go out like every other reply (with a length, so the connection stays usable).
        self.reply(code, f"{code} {message or self.responses.get(code, ('',))[0]}\n".encode("latin-1", "replace"))

    def log_message(self, format, *args):
        if not self.server.quiet:
            sys.stderr.write(f"{self.address_string()} - {format % args}\n")

    def split_target(self):
        target = self.path
        if target.startswith(("http://", "HTTP://")):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        raw_path, _, query = target.partition("?")
        path = decode_path_bytes(urllib.parse.unquote_to_bytes(raw_path.encode("latin-1")))
        return path, query

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.close_connection = True
            self.reply(411, b"Content-Length required\n")
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            self.close_connection = True
            self.reply(413, b"body too large or length unreadable\n")
            return None
        return self.rfile.read(length)

    # -- methods ---------------------------------------------------------------------------

    def do_GET(self):
        self.handle_get(head_only=False)

    def do_HEAD(self):
        self.handle_get(head_only=True)

    def do_POST(self):
        path, _ = self.split_target()
        body = self.read_body()
        if body is None:
            return
        if path != LOGIN_PATH:
            self.reply(404, b"not found\n")
            return
        content_type = self.headers.get("Content-Type", "")
        if content_type.lower().startswith("multipart/form-data"):
            self.handle_save(body, content_type)
        else:
            self.handle_account_form(parse_form(body))

    def handle_get(self, head_only):
        path, query = self.split_target()
        if path == SERVER_LIST_PATH:
            # A slow list keeps the program's splash on screen, for demonstrations.
            time.sleep(self.server.list_delay)
            self.reply(200, self.server.server_list(), "text/xml; charset=gbk", head_only)
        elif path == LOGIN_PATH:
            self.reply(405, b"POST only\n", head_only=head_only)
        elif path in PRICE_PATHS:
            self.handle_price(query, head_only)
        elif path.startswith(CONFIG_FILES_PATH):
            self.handle_stored_download(path[len(CONFIG_FILES_PATH):], head_only)
        elif self.server.update_file and UPDATE_FILE_PATTERN.fullmatch(path):
            self.reply(200, self.server.update_file.read_bytes(), "application/octet-stream", head_only)
        else:
            self.handle_static(path, head_only)

    # -- static content --------------------------------------------------------------------

    def handle_static(self, path, head_only):
        found = self.server.static_file(path)
        if found is None:
            self.reply(404, b"not found\n", head_only=head_only)
            return
        content_type = CONTENT_TYPES.get(found.suffix.lower(), "application/octet-stream")
        stat = found.stat()
        etag, modified = file_validators(stat.st_mtime, stat.st_size)
        validators = [f"Last-Modified: {modified}", f"ETag: {etag}"]
        if not_modified(self.headers, etag, modified):
            self.reply_not_modified(validators)
            return
        self.reply(200, found.read_bytes(), content_type, head_only, validators)

    def reply_not_modified(self, validators):
        # As nginx: the validators again, no Content-Length and no body.
        lines = ["HTTP/1.1 304 Not Modified", f"Server: {self.server_version}", f"Date: {self.date_time_string()}",
                 *validators, "Connection: " + ("close" if self.close_connection else "keep-alive")]
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        self.log_request(304, 0)

    def handle_price(self, query, head_only):
        route = urllib.parse.parse_qs(query).get("r", [""])[0]
        archive = self.server.price_archive
        if route == "datagetter/GetFileMd5":
            # No line end: the client takes the whole body as the digest and tests its length.
            self.reply(200, hashlib.md5(archive).hexdigest().encode("ascii"), "text/plain", head_only)
        elif route == "datagetter/GetPriceZip":
            self.reply(200, archive, "application/zip", head_only)
        else:
            self.reply(404, b"unknown route\n", head_only=head_only)

    def handle_stored_download(self, rest, head_only):
        parts = rest.split("/")
        ok = (len(parts) == 4 and re.fullmatch(r"[0-9a-f]{32}", parts[2]) is not None
              and parts[0] == parts[2][:2] and parts[1] == parts[2][2:4] and valid_stored_name(parts[3]))
        found = self.server.state.stored_file(parts[2], parts[3]) if ok else None
        if found is None:
            self.reply(404, b"not found\n", head_only=head_only)
        else:
            self.reply(200, found.read_bytes(), "application/octet-stream", head_only)

    # -- account and configuration server ---------------------------------------------------

    def handle_account_form(self, form):
        action = form.get("action", "")
        if action == "login":
            self.handle_login(form)
        elif action == "check":
            user = self.authorised(form)
            self.reply(200, b"verify OK" if user else b"verify failed")
        elif action == "list":
            self.handle_list(form)
        elif action == "delete":
            self.handle_delete(form)
        else:
            self.reply_json({"msgid": MSG_UNKNOWN_ACTION, "data": "unknown action"})

    def reply_json(self, value):
        self.reply(200, json.dumps(value, ensure_ascii=False).encode("utf-8"),
                   "application/json; charset=utf-8")

    def authorised(self, fields):
        """The account behind authkey + mac, or None: keys are bound to the machine they were
        issued to, as the real server binds them."""
        mac = fields.get("mac", "")
        key = fields.get("authkey", "")
        if not MAC_PATTERN.fullmatch(mac.upper()) or not key:
            return None
        return self.server.state.user_of_key(key, mac)

    def handle_login(self, form):
        mac = form.get("mac", "")
        user = form.get("username", "")
        password = form.get("password", "")
        if not MAC_PATTERN.fullmatch(mac.upper()) or "username" not in form or "password" not in form:
            self.reply_json({"msgid": MSG_BAD_REQUEST, "data": "missing or malformed field"})
            return
        key = self.server.state.login(user, password, mac) if SHA1_PATTERN.fullmatch(password) else None
        if key is None:
            self.reply_json({"msgid": MSG_WRONG_LOGIN, "data": "wrong account or password"})
        else:
            self.reply_json({"msgid": MSG_OK, "data": key})

    def handle_save(self, body, content_type):
        fields = parse_multipart(body, content_type)
        if fields is None:
            self.reply(400, b"upload failed: malformed multipart body\n")
            return
        text = {name: value.decode("utf-8", "replace")
                for name, (file_name, value) in fields.items() if file_name is None}
        if text.get("action") != "save":
            self.reply(200, b"upload failed: unknown action\n")
            return
        user = self.authorised(text)
        if user is None:
            self.reply(200, b"upload failed: invalid authkey\n")
            return
        name, blob = fields.get("configfile", (None, b""))
        if not name or not valid_stored_name(name):
            self.reply(200, b"upload failed: bad file name\n")
            return
        problem = check_container(blob)
        if problem:
            self.reply(200, f"upload failed: {problem}\n".encode("utf-8"))
            return
        self.server.state.store(user, name, blob)
        self.reply(200, b"upload ok")

    def handle_list(self, form):
        user = self.authorised(form)
        if user is None:
            self.reply_json({"msgid": MSG_BAD_KEY, "error": "invalid authkey"})
            return
        # `data` carries the listing as JSON text of its own, not as a nested object.
        listing = json.dumps(self.server.state.listing(user), ensure_ascii=False)
        self.reply_json({"msgid": MSG_OK, "data": listing})

    def handle_delete(self, form):
        user = self.authorised(form)
        if user is None:
            self.reply(200, b"delete failed: invalid authkey")
        elif self.server.state.delete(user, form.get("filename", "")):
            self.reply(200, b"delete ok")
        else:
            self.reply(200, b"delete failed: no such file")


class StandinServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, data_folder, public_base, client_version, quiet, list_delay=0.0,
                 update_file=None):
        super().__init__(address, Handler)
        self.update_file = pathlib.Path(update_file) if update_file else None
        self.quiet = quiet
        self.list_delay = list_delay
        self.state = State(data_folder)
        self.www = (SAMPLE_DATA / "www").resolve()
        self.price_archive = (SAMPLE_DATA / "price" / "price.zip").read_bytes()
        host, port = self.server_address[:2]
        self.base = public_base.rstrip("/") if public_base else (
            f"http://{host}" if port == 80 else f"http://{host}:{port}")
        base_host = urllib.parse.urlsplit(self.base)
        self.config_host = base_host.hostname or host
        self.config_port = base_host.port or 80
        self.client_version = client_version

    def server_list(self):
        return server_list_xml(self.base, self.client_version, self.config_host, self.config_port)

    def static_file(self, path):
        """A file of the sample web root. The distribution areas are also found behind any prefix
        (/dl1/Plugin/Snda/..., or whatever path a built-in server list puts before them)."""
        parts = [p for p in path.split("/") if p]
        if any(p in (".", "..") or "\\" in p or "\0" in p or ":" in p for p in parts):
            return None
        candidates = [parts] if parts else [["index.html"]]
        for i in range(1, len(parts)):
            if parts[i] == "Client" or (parts[i] == "Plugin" and i + 1 < len(parts)
                                        and parts[i + 1] in EDITION_AREAS):
                candidates.append(parts[i:])
                break
        for candidate in candidates:
            found = self.www.joinpath(*candidate)
            if found.is_file():
                return found
        return None


# ---------------------------------------------------------------------------------------------
# Settings of the program that point it at this stand-in.

def settings_for(base, config_host):
    return {
        "ToolServerBase": base, "PortalBase": base, "LogBase": base, "DatabaseBase": base,
        "ForumBase": base, "VoiceSiteBase": base, "DistServerA": base + MIRROR_PREFIXES[0],
        "DistServerB": base + MIRROR_PREFIXES[1], "ConfigServerHost": config_host,
        "KingsoftUpdateBase": base, "SndaUpdateBase": base,
        "RegisterPageUrl": base + "/register.html",
    }


def write_settings(ini_path, values, section="Setting"):
    """Sets keys of one section of a GBK INI file in place, keeping every other line. Section
    and key names match without regard to case, as the program's INI reader matches them."""
    path = pathlib.Path(ini_path)
    text = path.read_bytes().decode("gbk", "surrogateescape") if path.exists() else ""
    lines = text.splitlines()
    pending = {k.lower(): (k, v) for k, v in values.items()}
    out = []
    in_section = False
    seen_section = False

    def flush():
        for key, value in pending.values():
            out.append(f"{key}={value}")
        pending.clear()

    for line in lines:
        stripped = line.strip()
        if stripped.startswith("["):
            if in_section:
                flush()
            in_section = stripped[1:].split("]")[0].strip().lower() == section.lower()
            seen_section = seen_section or in_section
        elif in_section and "=" in stripped:
            key = stripped.split("=", 1)[0].strip().lower()
            if key in pending:
                name, value = pending.pop(key)
                line = f"{name}={value}"
        out.append(line)
    if in_section:
        flush()
    if not seen_section:
        out.append(f"[{section}]")
        flush()
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(("\r\n".join(out) + "\r\n").encode("gbk", "surrogateescape"))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local stand-in of the Vandra servers (loopback only).")
    parser.add_argument("--bind", default="127.0.0.1", help="loopback address to listen on")
    parser.add_argument("--port", type=int, default=80, help="port; 0 picks a free one")
    parser.add_argument("--data", default=str(HERE / "state"),
                        help="state folder: accounts, keys, stored configurations")
    parser.add_argument("--public-base", default="",
                        help="base address put into the server list, e.g. http://127.0.0.1")
    parser.add_argument("--client-version", default="2.41",
                        help="program version the server list announces (2.42 offers the sample update)")
    parser.add_argument("--write-settings", metavar="VANDRA_INI",
                        help="point the program's settings file at this stand-in, then serve")
    parser.add_argument("--setting", action="append", default=[], metavar="KEY=VALUE",
                        help="with --write-settings: one more key of [Setting] to set (repeatable)")
    parser.add_argument("--quiet", action="store_true", help="no request log on stderr")
    parser.add_argument("--list-delay", type=float, default=0.0,
                        help="seconds to wait before answering the server list")
    parser.add_argument("--update-file", metavar="PROGRAM_EXE",
                        help="serve this file as the program update of every version "
                             "(a signed test update: see signed_update.sh)")
    args = parser.parse_args(argv)
    if args.update_file and not pathlib.Path(args.update_file).is_file():
        parser.error(f"{args.update_file} is not a file")

    extra = {}
    for setting in args.setting:
        key, equals, value = setting.partition("=")
        if not equals or not key.strip():
            parser.error(f"--setting {setting!r} is not KEY=VALUE")
        extra[key.strip()] = value
    if extra and not args.write_settings:
        parser.error("--setting needs --write-settings")

    if not is_loopback(args.bind):
        parser.error(f"{args.bind} is not a loopback address")
    server = StandinServer((args.bind, args.port), args.data, args.public_base,
                           args.client_version, args.quiet, args.list_delay, args.update_file)
    if args.write_settings:
        write_settings(args.write_settings, {**settings_for(server.base, server.config_host), **extra})
    print(server.server_address[1], flush=True)
    if not args.quiet:
        sys.stderr.write(f"stand-in serving {server.base}/ (state in {args.data})\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
