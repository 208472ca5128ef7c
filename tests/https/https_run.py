#!/usr/bin/env python3
"""Runs the HTTPS tests (a GoogleTest program) against real TLS servers on 127.0.0.1: a test CA
and certificates made here with openssl, one server with a good certificate for "localhost", one
that drops its first download part-way (for the resume), one whose certificate names another host
and one whose certificate comes from a CA nobody trusts.

The test CA becomes a trusted root the way each system takes one: natively in a mount namespace of
the test's own, where /etc/ssl/certs holds only the test CA (libcurl's default CA bundle and
directory); under Wine in the prefix's root certificate store (root_store.exe), removed again at
the end. The program learns the addresses from HTTPS_* variables.

    https_run.py --program PROGRAM [--wine WINE_RUN --root-store ROOT_STORE_EXE] [gtest args]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(name, cwd):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=" + name, "-keyout", name + ".key", "-out", name + ".pem",
            "-addext", "basicConstraints=critical,CA:true",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=cwd)


def make_server_cert(name, host, ca, cwd):
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host,
            "-keyout", name + ".key", "-out", name + ".csr", cwd=cwd)
    with open(os.path.join(cwd, name + ".ext"), "w") as f:
        f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:false\n" % host)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem",
            cwd=cwd)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--root-store")
    args, rest = ap.parse_known_args()

    work = tempfile.mkdtemp(prefix="https-tests.")
    servers = []
    try:
        make_ca("test-ca", work)
        make_ca("stranger-ca", work)
        make_server_cert("good", "localhost", "test-ca", work)
        make_server_cert("wrong-host", "other.example", "test-ca", work)
        make_server_cert("untrusted", "localhost", "stranger-ca", work)
        package = os.path.join(work, "package.bin")
        with open(package, "wb") as f:
            f.write(os.urandom(300000))

        def serve(cert, *extra):
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, "https_server.py"),
                                     os.path.join(work, cert + ".pem"),
                                     os.path.join(work, cert + ".key"), package] + list(extra),
                                    stdout=subprocess.PIPE, text=True)
            servers.append(proc)
            port = int(proc.stdout.readline().split()[1])
            # Wine 8 matches certificates by host name only, not by IP address.
            return "https://localhost:%d/package" % port

        env = dict(os.environ,
                   HTTPS_PACKAGE=package,
                   HTTPS_GOOD=serve("good"),
                   HTTPS_RESUME=serve("good", "--drop-first-after", "100000"),
                   HTTPS_WRONG_HOST=serve("wrong-host"),
                   HTTPS_UNTRUSTED=serve("untrusted"))

        if args.wine:
            der = os.path.join(work, "test-ca.der")
            openssl("x509", "-in", "test-ca.pem", "-outform", "DER", "-out", der, cwd=work)
            store = ["bash", args.wine, args.root_store]
            subprocess.run(store + ["add", der], env=env, check=True)
            try:
                status = subprocess.run(["bash", args.wine, args.program] + rest, env=env).returncode
            finally:
                subprocess.run(store + ["remove", der], env=env)
            return status

        certs = os.path.join(work, "certs")
        os.makedirs(certs)
        shutil.copy(os.path.join(work, "test-ca.pem"), os.path.join(certs, "ca-certificates.crt"))
        shutil.copy(os.path.join(work, "test-ca.pem"), os.path.join(certs, "test-ca.pem"))
        openssl("rehash", certs, cwd=work)
        trusted = ["unshare", "-m", "sh", "-c",
                   'mount --make-rprivate / && mount --bind "$0" /etc/ssl/certs && exec "$@"',
                   certs]
        if subprocess.run(trusted + ["true"]).returncode != 0:
            env["HTTPS_NO_TRUST"] = "a mount namespace for the test CA could not be made here"
            trusted = []
        return subprocess.run(trusted + [args.program] + rest, env=env).returncode
    finally:
        for proc in servers:
            proc.kill()
            proc.wait()
            proc.stdout.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
