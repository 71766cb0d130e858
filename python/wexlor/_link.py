"""Frames of other link types than Ethernet, and scapy packets.

The library reads Ethernet frames only. A frame of another link type goes to it under a
synthetic Ethernet header, by the command-line host's rule: a Linux cooked header (SLL, SLL2)
is replaced by one with the EtherType of the cooked header's protocol field; a raw IPv4 or IPv6
packet gets one in front; a frame of any other link type, or of none, gets one with the local
experimental EtherType 0x88B5, so that it is ordered but never collated. The synthetic header's
addresses are the locally administered 02:00:00:00:00:01 (destination) and
02:00:00:00:00:02 (source). What comes out of the library is the frame as it was given.
"""

from __future__ import annotations

import decimal
import importlib
import sys
from typing import Any, Dict, Optional, Tuple, Type

from ._records import LINKTYPE_ETHERNET, Record

LINKTYPE_LINUX_SLL = 113
LINKTYPE_LINUX_SLL2 = 276
LINKTYPE_IPV4 = 228
LINKTYPE_IPV6 = 229
# Raw IP, IPv4 or IPv6 by the version in the first nibble: LINKTYPE_RAW and the two numbers
# that older captures use for it.
RAW_IP_LINKTYPES = frozenset((101, 12, 14))

WRAPPED_ETHERTYPE = 0x88B5
_ADDRESSES = bytes((2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2))
_IPV4 = _ADDRESSES + b"\x08\x00"
_IPV6 = _ADDRESSES + b"\x86\xdd"
_WRAPPED = _ADDRESSES + WRAPPED_ETHERTYPE.to_bytes(2, "big")

COLLATED_LINKTYPES = frozenset((LINKTYPE_ETHERNET, LINKTYPE_LINUX_SLL, LINKTYPE_LINUX_SLL2,
                                LINKTYPE_IPV4, LINKTYPE_IPV6)) | RAW_IP_LINKTYPES


def ethernet_frame(linktype: Optional[int], frame: bytes) -> Tuple[bytes, bytes, int]:
    """``frame`` of ``linktype`` as the library is given it, an Ethernet frame, with what gives
    the frame back from the library's copy: ``kept + copy[cut:]``. Only a Linux cooked header
    has to be kept (its fields beyond the protocol are not in the synthetic header)."""
    if linktype == LINKTYPE_ETHERNET:
        return frame, b"", 0
    if linktype == LINKTYPE_LINUX_SLL and len(frame) >= 16:
        return _ADDRESSES + frame[14:], frame[:14], 12
    if linktype == LINKTYPE_LINUX_SLL2 and len(frame) >= 20:
        return _ADDRESSES + frame[0:2] + frame[20:], frame[:20], 14
    if linktype == LINKTYPE_IPV4:
        return _IPV4 + frame, b"", 14
    if linktype == LINKTYPE_IPV6:
        return _IPV6 + frame, b"", 14
    if linktype in RAW_IP_LINKTYPES and frame:
        version = frame[0] >> 4
        if version == 4:
            return _IPV4 + frame, b"", 14
        if version == 6:
            return _IPV6 + frame, b"", 14
    return _WRAPPED + frame, b"", 14


_linktype_of_class: Dict[type, Optional[int]] = {}


def scapy_packet_class() -> Any:
    """scapy's Packet class when scapy is imported (a scapy packet cannot exist otherwise)."""
    module = sys.modules.get("scapy.packet")
    return getattr(module, "Packet", None) if module is not None else None


def linktype_of(packet: Any) -> Optional[int]:
    """The link type scapy writes a packet of this class under (None when it has none)."""
    cls = type(packet)
    try:
        return _linktype_of_class[cls]
    except KeyError:
        pass
    numbers = _scapy("scapy.config").conf.l2types.layer2num
    found = next((numbers[base] for base in cls.__mro__ if base in numbers), None)
    _linktype_of_class[cls] = found
    return found


def packet_wire_length(packet: Any) -> int:
    """A scapy packet's wirelen when scapy knows it and it fits the field, else 0."""
    length = getattr(packet, "wirelen", None)
    return length if isinstance(length, int) and 0 < length <= 0xFFFFFFFF else 0


def packet_of(record: Record, layer: Optional[Type[Any]]) -> Any:
    """Record.to_packet."""
    conf = _scapy("scapy.config").conf
    decimal_seconds = _scapy("scapy.utils").EDecimal
    if layer is None:
        layer = _layer_of(conf, record.linktype)
    packet = layer(record.frame)
    with decimal.localcontext() as context:
        context.prec = 40
        packet.time = decimal_seconds(decimal.Decimal(record.timestamp).scaleb(-9))
    if record.reserved44:
        packet.wirelen = record.reserved44
    return packet


def _layer_of(conf: Any, linktype: Optional[int]) -> Type[Any]:
    if linktype is None:
        return conf.raw_layer  # type: ignore[no-any-return]
    layer = conf.l2types.num2layer.get(linktype)
    if layer is None:
        # The layer of this link type may be in a module that is not imported yet.
        _scapy("scapy.all")
        layer = conf.l2types.num2layer.get(linktype, conf.raw_layer)
    return layer  # type: ignore[no-any-return]


def _scapy(name: str) -> Any:
    """A scapy module (scapy has no type information)."""
    return importlib.import_module(name)
