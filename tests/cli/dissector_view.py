"""What an independent dissector (Debian's tshark) makes of a capture: the IPv4 datagrams and
SOME/IP-TP messages it reassembles, each as the list of its frames in offset order.

tshark is run with two passes (-2): only then does the frame that completes a datagram or
message list all of its pieces. Frame numbers are turned into 0-based indices.
"""

import shutil
import subprocess

SOMEIP_PORTS = (30490, 30501)


def tshark_path():
    path = shutil.which("tshark")
    if path is None:
        raise RuntimeError("tshark is not installed (scripts/install-deps.sh installs it)")
    return path


def _fields(capture, options, field):
    command = [tshark_path(), "-r", capture, "-2", "-n"] + options + \
        ["-T", "fields", "-e", "frame.number", "-e", field, "-E", "occurrence=a"]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            check=False, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("tshark failed on %s: %s" % (capture, result.stderr.decode()))
    rows = []
    for line in result.stdout.decode().splitlines():
        number, _, pieces = line.partition("\t")
        if pieces:
            rows.append((int(number) - 1, [int(p) - 1 for p in pieces.split(",")]))
    return rows


def reassembled_ipv4_datagrams(capture):
    """Lists of frame indices, one per IPv4 datagram that tshark reassembles, in offset order."""
    return [pieces for _, pieces in
            _fields(capture, ["-o", "ip.defragment:TRUE"], "ip.fragment")]


def reassembled_ipv6_datagrams(capture):
    """Lists of frame indices, one per IPv6 datagram that tshark reassembles, in offset order."""
    return [pieces for _, pieces in
            _fields(capture, ["-o", "ipv6.defragment:TRUE"], "ipv6.fragment")]


def reassembled_someip_tp_messages(capture, ports=SOMEIP_PORTS):
    """Lists of frame indices, one per SOME/IP-TP message that tshark reassembles."""
    options = ["-o", "someip.reassemble_tp:TRUE"]
    for port in ports:
        options += ["-d", "udp.port==%d,someip" % port]
    return [pieces for _, pieces in _fields(capture, options, "someip.tp.fragment")]


def frame_count(capture):
    """The number of frames tshark reads from a capture (it rejects a malformed file)."""
    result = subprocess.run([tshark_path(), "-r", capture, "-n", "-T", "fields",
                             "-e", "frame.number"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("tshark cannot read %s: %s" % (capture, result.stderr.decode()))
    return len(result.stdout.splitlines())
