#!/usr/bin/env python3
# The fake client API: a threaded loopback HTTP server that answers the client's requests
# from fixture files, with the real envelope and the real response cipher, plus control
# paths for tests. Its first line on stdout is "PORT=<n>". With a certificate it also
# answers over TLS on a second port, for tests of a client's certificate checks.
import argparse
import ipaddress
import os
import signal
import socket
import ssl
import sys
import threading
from http.server import ThreadingHTTPServer

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fakeapi import say  # noqa: E402
from fakeapi.handler import Handler  # noqa: E402
from fakeapi.state import State  # noqa: E402
from fakeapi.store import FixtureError, Store  # noqa: E402

DEMO_KEY = "Tv7#kQ2m-Zp9!xR4w@L"


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer is normal in the transport tests.
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, TimeoutError, ssl.SSLError)):
            return
        say("error while answering %s: %r" % (client_address[0], exc))


class TlsServer(Server):
    """The same answers behind TLS. The handshake runs on the connection's own thread,
    so that a client that gives up on the certificate holds up nobody else."""

    def get_request(self):
        sock, addr = super().get_request()
        self.fake_state.tls_count("connections")
        return self.ssl_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr


class TlsHandler(Handler):
    def setup(self):
        try:
            self.request.settimeout(15)
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.state.tls_count("refused")
            raise ConnectionAbortedError("TLS handshake not completed") from None
        self.request.settimeout(None)
        self.state.tls_count("handshakes")
        super().setup()


def _loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Fake client API for the demo and the tests.")
    ap.add_argument("--port", type=int, default=18650, help="port to listen on; 0 = any free port")
    ap.add_argument("--fixtures", default=os.path.join(here, "fixtures"), help="fixtures directory")
    ap.add_argument("--scenario", default="default", help="scenario at start")
    ap.add_argument("--key", default=DEMO_KEY, help="response cipher key")
    ap.add_argument("--host", default="127.0.0.1", help="loopback address to bind")
    ap.add_argument("--tls-cert", help="PEM certificate: also answer over TLS on a free port")
    ap.add_argument("--tls-key", help="PEM private key of --tls-cert")
    ap.add_argument("--chaos-seed", type=int, help="with --scenario chaos: the seed of the fault draws")
    ap.add_argument("--chaos-rate", type=float, help="with --scenario chaos: the share of requests that fail")
    args = ap.parse_args(argv)

    if not _loopback(args.host):
        say("refusing to listen on %s: loopback addresses only" % args.host)
        return 2
    try:
        state = State(Store(args.fixtures), args.scenario)
        if args.chaos_seed is not None or args.chaos_rate is not None:
            c = state.chaos_state()
            state.set_chaos(args.chaos_seed if args.chaos_seed is not None else (c.seed if c else 1),
                            args.chaos_rate if args.chaos_rate is not None else (c.rate if c else 0.3))
    except (FixtureError, ValueError) as e:
        say(str(e))
        return 2
    if ":" in args.host:
        Server.address_family = socket.AF_INET6
    try:
        httpd = Server((args.host, args.port), Handler)
    except OSError as e:
        say("cannot listen on %s:%d: %s" % (args.host, args.port, e))
        return 1
    httpd.fake_state = state
    httpd.fake_key = args.key
    servers = [httpd]
    if args.tls_cert or args.tls_key:
        try:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(args.tls_cert or "", args.tls_key)
            tls = TlsServer((args.host, 0), TlsHandler)
        except (OSError, ssl.SSLError) as e:
            say("cannot answer over TLS: %s" % e)
            httpd.server_close()
            return 2
        tls.ssl_context = ctx
        tls.fake_state = state
        tls.fake_key = args.key
        state.tls_port = tls.server_address[1]
        servers.append(tls)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())
    for srv in servers:
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    sys.stdout.write("PORT=%d\n" % httpd.server_address[1])
    sys.stdout.flush()
    while not stop.wait(0.2):
        pass
    for srv in servers:
        srv.shutdown()
        srv.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
