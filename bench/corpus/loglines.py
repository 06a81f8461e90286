#!/usr/bin/env python3
"""Server log lines from a fixed pseudo-random generator, the same bytes on
every machine and every Python 3.

    loglines.py OUT [SIZE] [SEED]     (default 8 MiB, seed 1986)

A mix of a web server's access log (combined format) and syslog lines of
sshd, cron, the kernel, systemd, a mail server and an application, with
timestamps that move forward, client addresses and paths of skewed
popularity, status codes, sizes, queue ids and session ids. Every line is
drawn afresh: nothing is copied from earlier output. The last line is cut at
SIZE. Prints: bytes, number of lines, SHA-256 of OUT.
"""
import bisect
import hashlib
import sys

MASK = (1 << 64) - 1


class SplitMix64:
    """A generator of its own, so that no library's changes alter the output."""

    def __init__(self, seed: int) -> None:
        self.state = seed & MASK

    def next(self) -> int:
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n: int) -> int:
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]

    def hex(self, digits: int) -> str:
        return f"{self.next():016x}"[:digits]


class Skewed:
    """Picks from a list, item i with weight 1 / (i + 1) (Zipf's law)."""

    def __init__(self, items) -> None:
        self.items = items
        self.bounds = []
        total = 0
        for i in range(len(items)):
            total += 1_000_000 // (i + 1)
            self.bounds.append(total)

    def __call__(self, rng: SplitMix64):
        return self.items[bisect.bisect_right(self.bounds, rng.below(self.bounds[-1]))]


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
DAYS_IN = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
HOSTS = ["web-01", "web-02", "web-03", "db-01", "mail", "gw", "build-7", "cache-2"]
USERS = ["root", "deploy", "alice", "bob", "backup", "git", "www-data", "nagios", "carol", "ci"]
AGENTS = [
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148",
    "curl/7.88.1", "Wget/1.21.3", "python-requests/2.28.1", "Go-http-client/1.1",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "Debian APT-HTTP/1.3 (2.6.1)", "Prometheus/2.42.0", "kube-probe/1.28",
]
SECTIONS = ["docs", "api/v1", "api/v2", "static/css", "static/js", "images", "blog", "download",
            "wiki", "search", "account", "cart", "news", "releases", "forum"]
WORDS = ["install", "config", "index", "faq", "release-notes", "getting-started", "users", "items",
         "orders", "archive", "backup", "status", "login", "logout", "settings", "profile", "upload",
         "report", "export", "changelog", "security", "mirror", "stats", "feed", "sitemap", "help"]
EXTENSIONS = ["", "", "", ".html", ".json", ".css", ".js", ".png", ".jpg", ".svg", ".tar.gz", ".xml"]
STATUS = Skewed([200, 304, 404, 301, 302, 206, 500, 403, 401, 503, 400, 499])
METHODS = Skewed(["GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS"])
UNITS = ["nginx.service", "cron.service", "apt-daily.service", "logrotate.service", "ssh.service",
         "postgresql@15-main.service", "docker.service", "systemd-tmpfiles-clean.service",
         "man-db.service", "fstrim.service"]
CRON = ["/usr/local/bin/backup --incremental", "test -x /usr/sbin/anacron || ( cd / && run-parts --report /etc/cron.daily )",
        "/usr/lib/php/sessionclean", "[ -x /usr/lib/sysstat/debian-sa1 ] && /usr/lib/sysstat/debian-sa1 1 1",
        "/opt/app/bin/rotate-reports", "cd / && run-parts --report /etc/cron.hourly"]
DEVICES = ["eth0", "eth1", "sda", "sdb", "nvme0n1", "br0", "veth3f2a1c"]


def address(rng: SplitMix64) -> str:
    net = rng.pick(["192.0.2", "198.51.100", "203.0.113", "10.0.%d" % rng.below(16), "172.16.%d" % rng.below(32)])
    return f"{net}.{1 + rng.below(254)}"


class Log:
    def __init__(self, seed: int) -> None:
        self.rng = SplitMix64(seed)
        rng = self.rng
        self.clients = Skewed([address(rng) for _ in range(3000)])
        self.paths = Skewed([self.make_path() for _ in range(5000)])
        self.referers = Skewed(["-"] + ["https://example.org/" + self.make_path().lstrip("/") for _ in range(300)])
        self.agents = Skewed(AGENTS)
        self.pid = 1000
        self.seconds = 0  # since 2026-01-01 00:00:00
        self.micro = 0

    def make_path(self) -> str:
        rng = self.rng
        parts = [rng.pick(SECTIONS)]
        for _ in range(rng.below(3)):
            parts.append(rng.pick(WORDS) if rng.below(3) else str(rng.below(100000)))
        path = "/" + "/".join(parts) + rng.pick(EXTENSIONS)
        if rng.below(6) == 0:
            path += f"?page={1 + rng.below(40)}&sort={rng.pick(['name', 'date', 'size'])}"
        return path

    def clock(self):
        day, rest = divmod(self.seconds, 86400)
        month = 0
        while day >= DAYS_IN[month % 12]:
            day -= DAYS_IN[month % 12]
            month += 1
        return month % 12, day + 1, rest // 3600, rest // 60 % 60, rest % 60

    def syslog_time(self) -> str:
        m, d, h, mi, s = self.clock()
        return f"{MONTHS[m]} {d:2d} {h:02d}:{mi:02d}:{s:02d}"

    def access_time(self) -> str:
        m, d, h, mi, s = self.clock()
        return f"{d:02d}/{MONTHS[m]}/2026:{h:02d}:{mi:02d}:{s:02d} +0000"

    def new_pid(self) -> int:
        self.pid += 1 + self.rng.below(40)
        if self.pid > 4194304:
            self.pid = 1000
        return self.pid

    def line(self) -> str:
        rng = self.rng
        step = rng.below(1000)
        self.seconds += 0 if step < 700 else 1 if step < 950 else 2 + rng.below(30)
        self.micro += rng.below(2_000_000)
        host = rng.pick(HOSTS)
        kind = rng.below(100)
        if kind < 62:
            status = STATUS(rng)
            size = 0 if status in (304, 301, 302) else rng.below(2000) if status >= 400 else rng.below(250_000)
            return (f'{self.clients(rng)} - {rng.pick(USERS) if rng.below(20) == 0 else "-"} '
                    f'[{self.access_time()}] "{METHODS(rng)} {self.paths(rng)} HTTP/{rng.pick(["1.1", "1.1", "2.0"])}" '
                    f'{status} {size} "{self.referers(rng)}" "{self.agents(rng)}"')
        prefix = f"{self.syslog_time()} {host}"
        if kind < 72:
            user, port = rng.pick(USERS), 1024 + rng.below(64000)
            what = rng.below(4)
            if what == 0:
                text = f"Accepted publickey for {user} from {address(rng)} port {port} ssh2: ED25519 SHA256:{rng.hex(16)}{rng.hex(16)}{rng.hex(11)}"
            elif what == 1:
                text = f"Failed password for invalid user {rng.pick(USERS)}{rng.below(100)} from {address(rng)} port {port} ssh2"
            elif what == 2:
                text = f"pam_unix(sshd:session): session opened for user {user}(uid={1000 + rng.below(50)}) by (uid=0)"
            else:
                text = f"Disconnected from user {user} {address(rng)} port {port}"
            return f"{prefix} sshd[{self.new_pid()}]: {text}"
        if kind < 78:
            return f"{prefix} CRON[{self.new_pid()}]: ({rng.pick(USERS)}) CMD ({rng.pick(CRON)})"
        if kind < 84:
            stamp = f"[{self.micro // 1_000_000:5d}.{self.micro % 1_000_000:06d}]"
            dev = rng.pick(DEVICES)
            what = rng.below(3)
            if what == 0:
                text = f"{dev}: Link is Up - {rng.pick(['1Gbps', '10Gbps', '100Mbps'])}/Full - flow control rx/tx"
            elif what == 1:
                text = f"[UFW BLOCK] IN={dev} OUT= SRC={address(rng)} DST={address(rng)} LEN={40 + rng.below(1400)} TTL={32 + rng.below(96)} ID={rng.below(65536)} PROTO=TCP SPT={rng.below(65536)} DPT={rng.pick([22, 80, 443, 3306, 5432, 8080])}"
            else:
                text = f"audit: type=1400 audit({self.seconds + 1767225600}.{rng.below(1000):03d}:{rng.below(100000)}): apparmor=\"DENIED\" operation=\"open\" profile=\"/usr/sbin/{rng.pick(['cupsd', 'named', 'ntpd'])}\" pid={self.new_pid()}"
            return f"{prefix} kernel: {stamp} {text}"
        if kind < 90:
            unit = rng.pick(UNITS)
            text = rng.pick([f"Started {unit}.", f"{unit}: Deactivated successfully.", f"Starting {unit}...",
                             f"{unit}: Consumed {rng.below(5000)}ms CPU time.", f"Reloading {unit}."])
            return f"{prefix} systemd[1]: {text}"
        if kind < 96:
            queue = rng.hex(10).upper()
            who = f"{rng.pick(USERS)}@{rng.pick(['example.org', 'example.net', 'mail.example.com'])}"
            text = rng.pick([f"{queue}: from=<{who}>, size={500 + rng.below(90000)}, nrcpt={1 + rng.below(3)} (queue active)",
                             f"{queue}: to=<{who}>, relay=mx{rng.below(5)}.example.net[{address(rng)}]:25, delay={rng.below(900) / 100}, status=sent (250 2.0.0 Ok: queued as {rng.hex(10).upper()})",
                             f"connect from unknown[{address(rng)}]", f"{queue}: removed"])
            return f"{prefix} postfix/{rng.pick(['smtpd', 'smtp', 'qmgr', 'cleanup'])}[{self.new_pid()}]: {text}"
        level = rng.pick(["INFO", "INFO", "INFO", "WARN", "DEBUG", "ERROR"])
        text = rng.pick([f"request id={rng.hex(16)} user={rng.pick(USERS)} took {rng.below(3000)}ms",
                         f"cache miss for key {rng.pick(WORDS)}:{rng.below(100000)}",
                         f"job {rng.below(100000)} finished with {rng.below(5)} warnings",
                         f"connection pool: {rng.below(64)} of 64 in use",
                         f"retrying upstream {address(rng)}:{rng.pick([80, 443, 8080])} after {rng.below(10)} failures"])
        return f"{prefix} app[{self.new_pid()}]: {level} {text}"


def main() -> None:
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 8 << 20
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1986
    log = Log(seed)
    chunks, total, lines = [], 0, 0
    while total < size:
        line = (log.line() + "\n").encode()
        chunks.append(line)
        total += len(line)
        lines += 1
    data = b"".join(chunks)[:size]
    with open(out, "wb") as f:
        f.write(data)
    print(len(data), lines, hashlib.sha256(data).hexdigest())


if __name__ == "__main__":
    main()
