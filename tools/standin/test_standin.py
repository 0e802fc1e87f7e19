"""Protocol tests of the stand-in: a real process on an ephemeral loopback port, spoken to with
real HTTP requests shaped like the client's own.

    cd tools/standin && python3 -m unittest -v test_standin
"""
import hashlib
import http.client
import io
import json
import os
import pathlib
import random
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data"
MAC = "00-1A-2B-3C-4D-5E"
OTHER_MAC = "00-1A-2B-3C-4D-5F"
LOGIN_PATH = "/jx3/vandra/login.php"
EDITIONS = ("KingSoft", "KingSoft_exp", "Snda")
BOUNDARY = "---------------------------7daab26f1524"

# The socket downloader's request, byte for byte (host and path filled in).
DOWNLOAD_REQUEST = (
    "GET {path} HTTP/1.1\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, */*\r\n"
    "Referer: http://{host}/\r\n"
    "Accept-Language: zh-cn\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n"
    "Host: {host}\r\n"
    "Connection: Keep-Alive\r\n"
    "\r\n")


class Standin:
    """One stand-in process; stopped by its own handle only."""

    def __init__(self, data_folder, *extra):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [sys.executable, str(HERE / "standin.py"), "--bind", "127.0.0.1", "--port", "0",
             "--data", str(data_folder), "--quiet", *extra],
            stdout=subprocess.PIPE, stderr=self.log)
        ready, _, _ = select.select([self.process.stdout], [], [], 15)
        line = self.process.stdout.readline() if ready else b""
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError(f"stand-in did not start: {line!r} {self.stderr()!r}")
        self.port = int(line)
        self.base = f"http://127.0.0.1:{self.port}"

    def stderr(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()
        self.log.close()

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.reason, response.read()
        finally:
            connection.close()

    def get(self, path):
        return self.request("GET", path)

    def post_form(self, body):
        # The client's form posts: GBK text that its encoding keeps ASCII.
        return self.request("POST", LOGIN_PATH, body.encode("ascii"), {
            "Content-Type": "application/x-www-form-urlencoded", "Cache-Control": "no-cache"})

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=10)


def read_reply(sock):
    """One reply off a kept-alive socket: (first piece, status line, headers, body)."""
    first = sock.recv(8191)
    buffer = first
    while b"\r\n\r\n" not in buffer:
        piece = sock.recv(8191)
        if not piece:
            raise ConnectionError("closed inside the header")
        buffer += piece
    head, _, body = buffer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    length = int(headers["content-length"])
    while len(body) < length:
        piece = sock.recv(65536)
        if not piece:
            raise ConnectionError("closed inside the body")
        body += piece
    if len(body) != length:
        raise AssertionError("more bytes than Content-Length announced")
    return first, lines[0], headers, body


def raw_get(standin, path_bytes):
    with standin.connect() as sock:
        sock.sendall(b"GET " + path_bytes + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        _, status, _, body = read_reply(sock)
    return int(status.split()[1]), body


# The client's form encoding: 35 special characters and every non-ASCII character (as UTF-8)
# are percent-encoded; letters, digits and spaces stay.
SPECIAL = set("\r\n\t`~!@#$%^&*()-_=+[{]};:'\\|,<.>/?\"")


def client_url_encode(text):
    out = []
    for char in text:
        if ord(char) > 127:
            out.append("".join(f"%{b:02X}" for b in char.encode("utf-8")))
        elif char in SPECIAL:
            out.append(f"%{ord(char):02X}")
        else:
            out.append(char)
    return "".join(out)


def parse_manifest(text):
    """The client's INI reading: trimmed lines, "[" opens a section, key up to the first "="."""
    sections = {}
    current = None
    for line in text.split("\r\n"):
        line = line.strip(" \u3000")
        if not line:
            continue
        if line.startswith("["):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, _, value = line.partition("=")
            current[key] = value
    return sections


def container(data):
    return b"\x0d\x0f\x3e\x03" + len(data).to_bytes(4, "little") + (zlib.compress(data) if data else b"")


def save_request(host, key, mac, name, blob):
    """The upload as the client writes it: the head, then the body in pieces of 8192 bytes with
    the closing line on the last one."""
    delimiter = ("--" + BOUNDARY + "\r\n")
    prefix = (delimiter + 'Content-Disposition: form-data; name="action"\r\n\r\nsave\r\n'
              + delimiter + 'Content-Disposition: form-data; name="authkey"\r\n\r\n' + key + "\r\n"
              + delimiter + 'Content-Disposition: form-data; name="mac"\r\n\r\n' + mac + "\r\n"
              + delimiter + 'Content-Disposition: form-data; name="configfile"; filename="' + name + '"\r\n'
              + "Content-Type: text/plain\r\n\r\n").encode("utf-8")
    stream = prefix + blob
    pieces = [stream[i:i + 8192] for i in range(0, len(stream), 8192)] or [b""]
    pieces[-1] += ("\r\n--" + BOUNDARY + "--\r\n").encode("ascii")
    head = (f"POST {LOGIN_PATH} HTTP/1.1\r\n"
            "Accept: */*\r\n"
            "Referer: Vandra\r\n"
            "Accept-Language: zh-cn\r\n"
            f"Content-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
            "User-Agent: Vandra\r\n"
            f"Host: {host}\r\n"
            f"Content-Length: {sum(map(len, pieces))}\r\n"
            "Connection: Keep-Alive\r\n"
            "Cache-Control: no-cache\r\n\r\n").encode("ascii")
    return head, pieces


def setUpModule():
    global STATE, STANDIN
    STATE = tempfile.mkdtemp(prefix="standin-test-")
    STANDIN = Standin(STATE)


def tearDownModule():
    STANDIN.stop()
    shutil.rmtree(STATE, ignore_errors=True)


def login(user="tester", password="secret123", mac=MAC):
    digest = hashlib.sha1(password.encode("gbk")).hexdigest()
    status, reason, body = STANDIN.post_form(
        f"action=login&mac={mac}&username={client_url_encode(user)}&password={digest}")
    return status, reason, body


def login_key(mac=MAC):
    _, _, body = login(mac=mac)
    return json.loads(body)["data"]


def server_list():
    status, _, body = STANDIN.get("/jx3/vandra/SeverList.xml")
    assert status == 200, status
    text = body.decode("gbk")
    return body, ElementTree.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", text))


class ServerListTests(unittest.TestCase):
    def test_root_and_encoding(self):
        body, root = server_list()
        self.assertEqual(root.tag, "VandraSerList")
        self.assertTrue(body.startswith(b'<?xml version="1.0" encoding="gbk"?>\r\n'))
        self.assertIn("玄枢匣".encode("gbk"), body)

    def test_every_address_points_back_and_serves(self):
        _, root = server_list()
        probes = {"Client": "verinfo.txt", "Plugin/KingSoft": "Config.ini",
                  "Plugin/KingSoft_exp": "Config.ini", "Plugin/Snda": "Config.ini",
                  "Price": "?r=datagetter/GetFileMd5"}
        for element_path, probe in probes.items():
            with self.subTest(element_path):
                addresses = [child.get("OnlinePath") for child in root.find(element_path)]
                self.assertGreaterEqual(len(addresses), 1)
                if element_path != "Price":
                    self.assertEqual(len(set(addresses)), 2, "two alternatives, as the real list has")
                for address in addresses:
                    self.assertTrue(address.startswith(STANDIN.base + "/"), address)
                    status, _, _ = STANDIN.get(address[len(STANDIN.base):] + probe)
                    self.assertEqual(status, 200, address + probe)

    def test_configuration_server_entries(self):
        _, root = server_list()
        server = root.find("UserConfig/Server")
        self.assertEqual((server.get("Host"), server.get("Addr"), server.get("Port")),
                         ("127.0.0.1", LOGIN_PATH, str(STANDIN.port)))
        self.assertEqual(root.find("UserConfig/ConfigDownland").get("OnlinePath"),
                         STANDIN.base + "/jx3/vandra/configfile/")


class DistributionTests(unittest.TestCase):
    def manifest(self, edition):
        status, _, body = STANDIN.get(f"/dl1/Plugin/{edition}/Config.ini")
        self.assertEqual(status, 200)
        return body

    def test_manifests_are_gbk_with_marker_and_usable_sections(self):
        for edition in EDITIONS:
            with self.subTest(edition):
                body = self.manifest(edition)
                self.assertIn("锦函".encode("gbk"), body)
                text = body.decode("gbk")  # strict: every byte is GBK
                self.assertNotRegex(text, r"[^\r]\n", "bare LF line end")
                sections = parse_manifest(text)
                interface = sections["interface"]
                self.assertIn("Vuri_AuctionTip", interface)
                self.assertTrue(any(not part.isascii() for value in interface.values()
                                    for part in value.split("/")[1:3]), "a Chinese name or description")
                deletions = sections["DeleteFile"]
                self.assertEqual(int(deletions["num"]), len(deletions) - 1)
                for folder, value in interface.items():
                    version, name, _, _ = value.split("/")[:4]
                    files = sections[folder]
                    paths = [files[f"{folder}{i}"] for i in range(1, int(files["num"]) + 1)]
                    self.assertGreaterEqual(len(paths), 3)
                    self.assertTrue(any(p.count("\\") >= 2 for p in paths), "files in sub-folders")
                    # After an install the catalogue must find the published version, or the
                    # plug-in would stay outdated for ever.
                    info = (DATA / "www/Plugin" / edition / "Interface" / folder / "info.ini").read_bytes()
                    self.assertIn(f"Vuri_version={version}\r\n".encode("gbk"), info)
                    self.assertIn(f"name={name}\r\n".encode("gbk"), info)

    def test_all_files_byte_for_byte_over_one_kept_alive_connection(self):
        host = f"127.0.0.1:{STANDIN.port}"
        with STANDIN.connect() as sock:
            for edition in EDITIONS:
                sections = parse_manifest(self.manifest(edition).decode("gbk"))
                for folder in sections["interface"]:
                    files = sections[folder]
                    for i in range(1, int(files["num"]) + 1):
                        rel = files[f"{folder}{i}"]
                        path = f"/dl2/Plugin/{edition}/Interface/{rel}".replace("\\", "/")
                        sock.sendall(DOWNLOAD_REQUEST.format(path=path, host=host).encode("gbk"))
                        first, status, headers, body = read_reply(sock)
                        with self.subTest(path=path):
                            self.assertEqual(status, "HTTP/1.1 200 OK")
                            # The downloader looks for Content-Length in the first piece only.
                            self.assertIn(b"\r\n\r\n", first)
                            self.assertNotEqual(headers.get("connection", "").lower(), "close")
                            expected = DATA / "www/Plugin" / edition / "Interface" / rel.replace("\\", "/")
                            self.assertEqual(body, expected.read_bytes())
        self.assertTrue(any(p.stat().st_size > 102400 for p in (DATA / "www/Plugin").rglob("*")),
                        "one file crosses the downloader's write-back buffer")


class ConditionalTests(unittest.TestCase):
    """Plug-in files carry validators and a conditional request for an unchanged one gets a 304
    without a body, as nginx answers, so the next reply on the connection starts right after it."""

    def test_validators_and_not_modified_as_nginx(self):
        host = f"127.0.0.1:{STANDIN.port}"
        path = "/dl1/Plugin/KingSoft/Interface/Vuri_AuctionTip/info.ini"
        request = lambda extra="": DOWNLOAD_REQUEST.format(path=path, host=host).replace(
            "Keep-Alive\r\n", "Keep-Alive\r\n" + extra).encode("gbk")
        with STANDIN.connect() as sock:
            sock.sendall(request())
            _, status, headers, body = read_reply(sock)
            self.assertEqual(status, "HTTP/1.1 200 OK")
            etag, modified = headers["etag"], headers["last-modified"]
            self.assertRegex(etag, r'^"[0-9a-f]+-[0-9a-f]+"$')
            cases = [
                ("the ETag", f"If-None-Match: {etag}\r\n", True),
                ("weakly, in a list", f'If-None-Match: "x", W/{etag}\r\n', True),
                ("another ETag, whatever the date", f'If-None-Match: "x"\r\nIf-Modified-Since: {modified}\r\n',
                 False),
                ("the date exactly", f"If-Modified-Since: {modified}\r\n", True),
                ("another date", "If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT\r\n", False),
            ]
            # All sent ahead of their replies: each 304 must end at its blank line.
            sock.sendall(b"".join(request(extra) for _, extra, _ in cases) + request())
            for name, _, unchanged in cases:
                with self.subTest(name):
                    buffer = b""
                    while b"\r\n\r\n" not in buffer:
                        buffer += sock.recv(1)
                    lines = buffer.decode("latin-1").split("\r\n")
                    fields = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:] if l)}
                    if unchanged:
                        self.assertEqual(lines[0], "HTTP/1.1 304 Not Modified")
                        self.assertNotIn("content-length", fields)
                        self.assertEqual(fields["etag"], etag)
                    else:
                        self.assertEqual(lines[0], "HTTP/1.1 200 OK")
                        got = sock.recv(int(fields["content-length"]), socket.MSG_WAITALL)
                        self.assertEqual(got, body)
            _, status, _, again = read_reply(sock)
            self.assertEqual((status, again), ("HTTP/1.1 200 OK", body))


class PriceTests(unittest.TestCase):
    def test_digest_names_the_archive(self):
        status, _, digest = STANDIN.get("/price/index.php?r=datagetter/GetFileMd5")
        self.assertEqual(status, 200)
        self.assertRegex(digest.decode("ascii"), r"\A[0-9a-f]{32}\Z")  # no line end: length is checked
        status, _, archive = STANDIN.get("/price/index.php?r=datagetter/GetPriceZip")
        self.assertEqual(status, 200)
        self.assertEqual(hashlib.md5(archive).hexdigest().encode("ascii"), digest)
        self.assertEqual((DATA / "price/price.md5").read_bytes(), digest)
        self.assertTrue(archive.startswith(b"PK\x03\x04"))
        with zipfile.ZipFile(io.BytesIO(archive)) as zf:
            self.assertIsNone(zf.testzip())
            for name in zf.namelist():
                self.assertFalse(name.startswith(("/", "\\")) or ".." in name.split("/"), name)


class StaticTests(unittest.TestCase):
    def test_pages_and_texts(self):
        cases = [
            ("/dl1/Client/verinfo.txt", "更新"),
            ("/jx3gc/zhcn/autoupdateentry.txt", "LatestVersion="),
            ("/jxqy3/zhcn_snda/autoupdateentry.txt", "LatestVersion="),
            ("/1107/m_173800536591.html?from=vandra&version=2.41", "玄枢匣"),
            ("/jx3/rovida/log.txt", "插件"),
            ("/register.html", "tester"),
        ]
        for path, expected in cases:
            with self.subTest(path):
                status, _, body = STANDIN.get(path)
                self.assertEqual(status, 200)
                self.assertIn(expected, body.decode("gbk"))

    def test_update_entries_have_the_version_key(self):
        for path in ("/jx3gc/zhcn/autoupdateentry.txt", "/jxqy3/zhcn_snda/autoupdateentry.txt"):
            with self.subTest(path):
                sections = parse_manifest(STANDIN.get(path)[2].decode("gbk"))
                self.assertRegex(sections["version"]["LatestVersion"], r"^\d+(\.\d+)+$")

    def test_program_update_file(self):
        status, _, body = STANDIN.get("/dl2/Client/updata/2.42/Vandra.exe")
        self.assertEqual(status, 200)
        self.assertGreater(len(body), 1000)  # smaller downloads are dropped by the client

    def test_given_update_file_is_served_for_every_version(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="standin-update-"))
        try:
            program = folder / "signed.exe"
            program.write_bytes(b"MZ signed test update " * 100)
            second = Standin(folder / "state", "--update-file", str(program), "--client-version", "2.42")
            try:
                for path in ("/dl1/Client/updata/2.42/Vandra.exe", "/dl2/Client/updata/2.50/Vandra.exe"):
                    with self.subTest(path):
                        self.assertEqual(second.get(path)[2], program.read_bytes())
                self.assertEqual(second.get("/dl1/Client/updata/2.42/Other.exe")[0], 404)
            finally:
                second.stop()
        finally:
            shutil.rmtree(folder)

    def test_unknown_and_escaping_paths_are_404(self):
        cases = [
            b"/no/such/page.html",
            b"/Plugin/Unknown/Config.ini",
            b"/dl1/Plugin/KingSoft/Interface/../../../../standin.py",
            b"/dl1/Plugin/KingSoft/Interface/%2E%2E/%2E%2E/%2E%2E/%2E%2E/standin.py",
            b"/dl1/Plugin/KingSoft/Interface/..%5C..%5C..%5C..%5Cstandin.py",
            b"/price/index.php?r=datagetter/Other",
            b"/jx3/vandra/configfile/00/00/" + b"0" * 32 + b"/a_b_c_d.dat",
            b"/jx3/vandra/configfile/ab/cd/" + b"0" * 32 + b"/a_b_c_d.dat",
        ]
        for path in cases:
            with self.subTest(path):
                self.assertEqual(raw_get(STANDIN, path)[0], 404)

    def test_login_endpoint_refuses_get(self):
        self.assertEqual(STANDIN.get(LOGIN_PATH)[0], 405)


class LoginTests(unittest.TestCase):
    def test_login_replies(self):
        cases = [
            ("tester", "secret123", MAC, 12),
            ("TESTER", "secret123", MAC, 12),      # account names ignore ASCII case
            ("tester", "Secret123", MAC, 7),
            ("nobody", "secret123", MAC, 7),
            ("测试", "secret123", MAC, 7),
            ("tester", "secret123", "", 5),
            ("tester", "secret123", "001A2B3C4D5E", 5),
        ]
        for user, password, mac, msgid in cases:
            with self.subTest(user=user, password=password, mac=mac):
                status, reason, body = login(user, password, mac)
                self.assertEqual((status, reason), (200, "OK"))  # the client tests the status text
                reply = json.loads(body)
                self.assertEqual(reply["msgid"], msgid)
                if msgid == 12:
                    self.assertRegex(reply["data"], r"^[0-9a-f]{32}$")

    def test_plain_password_is_refused(self):
        status, _, body = STANDIN.post_form(f"action=login&mac={MAC}&username=tester&password=secret123")
        self.assertEqual(json.loads(body)["msgid"], 7)

    def test_key_check(self):
        key = login_key()
        cases = [
            (key, MAC, True),
            (key, OTHER_MAC, False),       # a key belongs to the machine it was issued to
            ("0" * 32, MAC, False),
            ("", MAC, False),
        ]
        for authkey, mac, confirmed in cases:
            with self.subTest(authkey=authkey, mac=mac):
                _, _, body = STANDIN.post_form(f"action=check&mac={mac}&authkey={client_url_encode(authkey)}")
                self.assertEqual(b"verify OK" in body, confirmed)

    def test_unknown_action(self):
        self.assertNotEqual(json.loads(STANDIN.post_form("action=dance")[2])["msgid"], 12)


class ConfigurationTests(unittest.TestCase):
    def upload(self, key, mac, name, blob):
        head, pieces = save_request("127.0.0.1", key, mac, name, blob)
        with STANDIN.connect() as sock:
            sock.sendall(head)
            for piece in pieces:
                sock.sendall(piece)
            return sock.recv(8191)  # the client reads its answer once

    def listing(self, key, mac=MAC):
        _, _, body = STANDIN.post_form(f"action=list&authkey={client_url_encode(key)}&mac={mac}")
        reply = json.loads(body.decode("utf-8"))
        return None if not isinstance(reply.get("data"), str) else json.loads(reply["data"])

    def delete(self, key, name, mac=MAC):
        return STANDIN.post_form(f"action=delete&filename={client_url_encode(name)}"
                                 f"&authkey={client_url_encode(key)}&mac={mac}")[2]

    def download(self, user, name):
        digest = hashlib.md5(user.lower().encode("utf-8")).hexdigest()
        path = f"/jx3/vandra/configfile/{digest[:2]}/{digest[2:4]}/{digest}/{client_url_encode(name)}"
        return raw_get(STANDIN, path.encode("ascii"))

    def test_save_list_download_delete(self):
        key = login_key()
        rng = random.Random(7)
        role_file = rng.randbytes(20000)  # incompressible: the upload spans several pieces
        bundle = role_file + b"*" * 88 + "[Setting]\r\n帐号配置\r\n".encode("gbk")
        names = [
            "my[#]acct_电信[$]一区_梦江南_叶凡.dat",   # escaped "_" and "\", Chinese parts
            "acct_region_server_role with space.dat",  # the form encoding leaves the space
        ]
        for name in names:
            with self.subTest(name):
                blob = container(bundle)
                reply = self.upload(key, MAC, name, blob)
                self.assertIn(b"upload ok", reply)

                listing = self.listing(key)
                self.assertIn(name, listing)
                self.assertRegex(listing[name], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

                # The user name as typed may differ in case: the folder digest is of its lower case.
                status, body = self.download("Tester", name)
                self.assertEqual((status, body), (200, blob))

                self.assertIn(b"delete ok", self.delete(key, name))
                self.assertNotIn(name, self.listing(key))
                self.assertEqual(self.download("tester", name)[0], 404)
                self.assertNotIn(b"delete ok", self.delete(key, name))

    def test_list_reply_is_utf8_with_data_as_json_text(self):
        key = login_key()
        name = "帐号_区_服_角色.dat"
        self.assertIn(b"upload ok", self.upload(key, MAC, name, container(b"role")))
        _, _, body = STANDIN.post_form(f"action=list&authkey={key}&mac={MAC}")
        self.assertIn(name.encode("utf-8"), body)
        reply = json.loads(body.decode("utf-8"))
        self.assertIsInstance(reply["data"], str)
        self.assertIn(name, json.loads(reply["data"]))
        self.assertIn(b"delete ok", self.delete(key, name))

    def test_uploads_that_a_real_server_refuses(self):
        key = login_key()
        good = container(b"role data")
        cases = [
            ("unknown key", "f" * 32, MAC, "a_b_c_key.dat", good),
            ("key of another machine", key, OTHER_MAC, "a_b_c_mac.dat", good),
            ("no container magic", key, MAC, "a_b_c_magic.dat", b"PK\x03\x04" + good[4:]),
            ("damaged stream", key, MAC, "a_b_c_stream.dat", good[:-3]),
            ("name without three parts", key, MAC, "a_b.dat", good),
            ("name with a folder", key, MAC, "..\\a_b_c_d.dat", good),
        ]
        for label, authkey, mac, name, blob in cases:
            with self.subTest(label):
                self.assertNotIn(b"upload ok", self.upload(authkey, mac, name, blob))
                self.assertNotIn(name, self.listing(key))

    def test_empty_bundle_is_a_valid_container(self):
        key = login_key()
        self.assertIn(b"upload ok", self.upload(key, MAC, "a_b_c_empty.dat", container(b"")))
        self.assertIn(b"delete ok", self.delete(key, "a_b_c_empty.dat"))

    def test_list_and_delete_need_the_key_of_this_machine(self):
        key = login_key()
        self.assertIn(b"upload ok", self.upload(key, MAC, "a_b_c_kept.dat", container(b"x")))
        self.assertIsNone(self.listing("f" * 32))
        self.assertIsNone(self.listing(key, OTHER_MAC))
        self.assertNotIn(b"delete ok", self.delete(key, "a_b_c_kept.dat", OTHER_MAC))
        self.assertIn("a_b_c_kept.dat", self.listing(key))
        self.assertIn(b"delete ok", self.delete(key, "a_b_c_kept.dat"))


class RestartAndSettingsTests(unittest.TestCase):
    """A second process: on the same state folder (keys and files survive a restart) and with a
    public base address and a settings file to point the program at it."""

    def test_state_survives_a_restart(self):
        key = login_key()
        head, pieces = save_request("127.0.0.1", key, MAC, "a_b_c_restart.dat", container(b"kept"))
        with STANDIN.connect() as sock:
            sock.sendall(head + b"".join(pieces))
            self.assertIn(b"upload ok", sock.recv(8191))
        second = Standin(STATE)
        try:
            _, _, body = second.post_form(f"action=check&mac={MAC}&authkey={key}")
            self.assertIn(b"verify OK", body)
            _, _, body = second.post_form(f"action=list&authkey={key}&mac={MAC}")
            self.assertIn("a_b_c_restart.dat", json.loads(json.loads(body)["data"]))
        finally:
            second.stop()
        self.assertIn(b"delete ok", STANDIN.post_form(
            f"action=delete&filename=a%5Fb%5Fc%5Frestart%2Edat&authkey={key}&mac={MAC}")[2])

    def test_public_base_and_written_settings(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="standin-settings-"))
        try:
            ini = folder / "Vandra.ini"
            ini.write_bytes("[Setting]\r\ngamepath_formal=D:\\剑网3\\bin\\zhcn\\\r\n"
                            "toolserverbase=http://old\r\n[Other]\r\nPortalBase=keep\r\n".encode("gbk"))
            second = Standin(folder / "state", "--public-base", "http://localhost/",
                             "--write-settings", str(ini), "--setting", "nowgametype=1",
                             "--setting", "PortalBase=http://portal")
            try:
                body = second.get("/jx3/vandra/SeverList.xml")[2].decode("gbk")
                self.assertIn('OnlinePath="http://localhost/dl1/Plugin/Snda/"', body)
                self.assertIn('Host="localhost"', body)
                self.assertIn('Port="80"', body)
            finally:
                second.stop()
            text = ini.read_bytes().decode("gbk")
            self.assertNotRegex(text, r"[^\r]\n")
            self.assertIn("gamepath_formal=D:\\剑网3\\bin\\zhcn\\\r\n", text)
            self.assertIn("[Other]\r\nPortalBase=keep\r\n", text)
            setting = text.split("[Other]")[0]
            self.assertNotIn("toolserverbase=", setting)  # replaced, not doubled
            # A key given with --setting wins over the host settings.
            expected = {"ToolServerBase": "http://localhost", "PortalBase": "http://portal", "nowgametype": "1",
                        "LogBase": "http://localhost", "DistServerA": "http://localhost/dl1",
                        "DistServerB": "http://localhost/dl2", "ConfigServerHost": "localhost",
                        "KingsoftUpdateBase": "http://localhost", "SndaUpdateBase": "http://localhost"}
            for key, value in expected.items():
                self.assertIn(f"\r\n{key}={value}\r\n", setting)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
