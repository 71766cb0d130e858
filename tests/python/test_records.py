"""The record format in Python: fields to bytes and back, against the header's layout."""

import struct

import pytest

import wexlor
from wexlor import Record

# Every field set to a value distinct from the others, so a swapped or shifted field shows.
FULL = Record(0x1112131415161718, b"\x01\x02\x03\x04\x05", flags=0x21, frame_kind=7,
              record_type=0x33, reserved0=0x44, reserved12=0x55, reserved24=0x262728292A2B2C2D,
              reserved44=0x66, trailer=b"\xee\xee\xee")


def test_header_layout_matches_the_c_struct():
    data = FULL.to_bytes()
    fields = struct.unpack_from("<IIIIQQIIII", data)
    assert fields == (0x44, 40 + 5 + 3, 0x33, 0x55, 0x1112131415161718, 0x262728292A2B2C2D,
                      7, 5, 0x21, 0x66)
    assert data[48:] == b"\x01\x02\x03\x04\x05\xee\xee\xee"
    assert FULL.size == len(data) == struct.unpack_from("<I", data, 4)[0] + 8


@pytest.mark.parametrize("record", [
    FULL,
    Record(0, b""),
    Record((1 << 64) - 1, bytes(1518), flags=wexlor.CONTINUATION_FLAG),
    Record.end_of_stream_record(99),
], ids=["every-field", "empty-frame", "largest-timestamp", "end-of-stream"])
def test_round_trip(record):
    data = record.to_bytes()
    assert Record.from_bytes(data) == record
    assert Record.from_bytes(bytearray(data)).to_bytes() == data


def test_properties():
    assert Record(1, b"", flags=wexlor.CONTINUATION_FLAG | 1).continuation
    assert not Record(1, b"", flags=1).continuation
    end = Record.end_of_stream_record()
    assert end.end_of_stream and end.size == 56 and end.record_type == wexlor.END_OF_STREAM_TYPE
    assert not FULL.end_of_stream


def test_iter_records_walks_records_back_to_back():
    records = [FULL, Record(5, b"abc"), Record.end_of_stream_record()]
    assert list(wexlor.iter_records(b"".join(r.to_bytes() for r in records))) == records
    assert list(wexlor.iter_records(b"")) == []


def header(record_length, data_length):
    return struct.pack("<IIIIQQIIII", 0, record_length, 0, 0, 1, 0, 3, data_length, 0, 0)


@pytest.mark.parametrize("data, complaint", [
    (bytes(47), "too short for a record header"),
    (header(39, 0) + bytes(8), "shorter than its header"),
    (header(44, 5) + bytes(4), "runs past recordLength"),
    (header(50, 10) + bytes(9), "only 57 are there"),
], ids=["short-header", "record-length-below-40", "data-past-record", "cut-off"])
def test_malformed_bytes_are_refused(data, complaint):
    with pytest.raises(ValueError, match=complaint):
        list(wexlor.iter_records(data))


def test_from_bytes_wants_exactly_one_record():
    with pytest.raises(ValueError, match="hold a record of"):
        Record.from_bytes(FULL.to_bytes() + bytes(48))


@pytest.mark.parametrize("field, value", [
    ("timestamp", 1 << 64), ("timestamp", -1), ("flags", 1 << 32), ("reserved24", -1),
])
def test_fields_that_do_not_fit_are_refused(field, value):
    with pytest.raises(ValueError, match=field):
        Record(**{"timestamp": 0, field: value}).to_bytes()
