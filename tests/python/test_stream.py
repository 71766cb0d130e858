"""wexlor.Stream against the C interface's statuses: creation, insertion, retrieval, the end of
stream, flush, statistics, and the errors of use."""

import ctypes
import random

import pytest

import frames
import wexlor
from wexlor import Record, Status, Stream, WexlorError


def records_of(*timestamps):
    return [Record(t, frames.plain(t)) for t in timestamps]


def joined(records):
    return b"".join(r.to_bytes() for r in records)


@pytest.mark.parametrize("mode, low, high, status", [
    ("order", 0, 10, Status.INVALID_LOW_WATERMARK),
    ("order", 5, 3, Status.INVALID_LOW_WATERMARK),
    ("order", 5, 0, Status.INVALID_HIGH_WATERMARK),
    ("order", 5, 5, Status.WATERMARKS_EQUAL),
    (0, 1, 2, Status.INVALID_MODE),
    (5, 1, 2, Status.INVALID_MODE),
    # Refused before the library is called: it would see other values.
    ("reorder", 1, 2, Status.INVALID_MODE),
    ((1 << 32) + 2, 1, 2, Status.INVALID_MODE),
    ("order", -1, 2, Status.INVALID_LOW_WATERMARK),
    ("order", 1, 1 << 64, Status.INVALID_HIGH_WATERMARK),
])
def test_creation_refused(mode, low, high, status):
    with pytest.raises(WexlorError) as raised:
        Stream(mode, low, high)
    assert raised.value.status == status
    assert status.name in str(raised.value)


@pytest.mark.parametrize("given, mode", [
    ("someip-tp", wexlor.Mode.SOMEIP_TP), ("order", wexlor.Mode.ORDER),
    ("ipv4-fragments", wexlor.Mode.IPV4_FRAGMENTS), (4, wexlor.Mode.ORDER_COMPAT),
    (wexlor.Mode.SOMEIP_TP, wexlor.Mode.SOMEIP_TP),
])
def test_modes_by_name_or_number(given, mode):
    with Stream(given, 1, (1 << 64) - 1) as stream:
        assert stream.mode is mode
    assert stream.closed


def test_retrieval_keeps_the_low_watermark_until_the_end():
    with Stream("order", low=2, high=10) as stream:
        assert stream.insert(joined(records_of(30, 10, 20))) == (3 * 108, False, Status.OK)
        assert [r.timestamp for r in stream.retrieve_records()] == [10]
        assert stream.retrieve() == b""  # two wait: below the low watermark
        stream.insert(joined(records_of(5, 40)))
        assert stream.statistics().available_frames == 2
        assert stream.retrieve(size=107) == b""  # the front record does not fit
        assert [r.timestamp for r in stream.retrieve_records(single=True)] == [5]
        assert stream.end() == (56, True, Status.OK)
        out = stream.retrieve_records()
        assert [r.timestamp for r in out] == [20, 30, 40, 0]
        assert out[-1].end_of_stream and out[-1].size == 56
        assert stream.retrieve() == b""


def test_full_queue_takes_the_rest_after_retrieval():
    given = records_of(*range(10))
    data = joined(given)
    out = []
    with Stream("order", low=1, high=4) as stream:
        result = stream.insert(data)
        assert result == (4 * 108, False, Status.QUEUE_FULL)
        while result.status == Status.QUEUE_FULL:
            data = data[result.consumed:]
            out += stream.retrieve_records()
            result = stream.insert(data)
        assert result == (len(data), False, Status.OK)
        # The queue holds 4 again: the end-of-stream record waits for room like any other.
        assert stream.end() == (0, False, Status.QUEUE_FULL)
        out += stream.retrieve_records()
        assert stream.end() == (56, True, Status.OK)
        out += stream.retrieve_records()
    assert out[:-1] == given and out[-1].end_of_stream


def test_refused_records_leave_the_others_handled():
    good = records_of(1, 2)
    # dataLength 100 runs past its recordLength of 40 + 60.
    bad = bytearray(Record(3, frames.plain(3)).to_bytes())
    bad[36:40] = (100).to_bytes(4, "little")
    with Stream("order", 1, 10) as stream:
        result = stream.insert(good[0].to_bytes() + bytes(bad) + good[1].to_bytes())
        assert result == (2 * 108, False, Status.INVALID_RECORD)
        stream.end()
        assert stream.retrieve_records()[:-1] == good
    with Stream("someip-tp", 1, 10) as stream:
        no_message = Record(1, frames.udp_frame(b"\x00" * 4))  # UDP payload of 4 bytes
        assert stream.insert(no_message) == (0, False, Status.INVALID_RECORD)
        assert stream.insert(Record(2, frames.someip_frame(1))).status == Status.OK


def test_statistics_and_flush():
    fragments = frames.datagram_fragments(7)  # four fragments; two are inserted
    held = [Record(i, f) for i, f in enumerate(fragments[:2])]
    queued = Record(9, frames.plain(9))
    with Stream("ipv4-fragments", 1, 10) as stream:
        stream.insert(joined(held + [queued]))
        held_bytes = sum(r.size for r in held)
        assert stream.statistics() == wexlor.Statistics(
            received_frames=3, collated_frames=2, collated_bytes=held_bytes, queued_frames=1,
            queued_bytes=queued.size, available_frames=0)
        stream.flush()
        assert stream.statistics() == wexlor.Statistics(3, 0, 0, 0, 0, 0)
        # The flushed fragments cannot complete a datagram any more.
        stream.insert(joined(Record(10 + i, f) for i, f in enumerate(fragments[2:])))
        stream.end()
        assert all(r.end_of_stream for r in stream.retrieve_records())


def test_bytes_in_equal_bytes_out_through_a_chunked_host_loop():
    """Records with every field set go in as arbitrary byte chunks (a record cut by a chunk's
    end is refused and offered again with the next) and come out byte for byte."""
    rng = random.Random(14)
    given = [Record(t // 3, rng.randbytes(rng.randrange(0, 300)), flags=rng.getrandbits(32) & ~4,
                    frame_kind=rng.choice([0, 3, 77]), record_type=rng.randrange(0xF000),
                    reserved0=rng.getrandbits(32), reserved12=rng.getrandbits(32),
                    reserved24=rng.getrandbits(64), reserved44=rng.getrandbits(32),
                    trailer=bytes(rng.randrange(0, 9)))
             for t in range(600)]
    data = joined(given)
    out = bytearray()
    with Stream("order", low=3, high=50) as stream:
        pending = b""
        position = 0
        while position < len(data) or pending:
            step = rng.randrange(1, 2000)
            pending += data[position:position + step]
            position += step
            result = stream.insert(pending)
            assert result.status in (Status.OK, Status.QUEUE_FULL, Status.INVALID_RECORD)
            pending = pending[result.consumed:]
            out += stream.retrieve()
            if position >= len(data) and result.status == Status.INVALID_RECORD:
                raise AssertionError("a whole record was refused")
        assert stream.end().ended
        out += stream.retrieve()
    assert bytes(out) == data + Record.end_of_stream_record().to_bytes()


class TestErrorsOfUse:
    def test_closed_stream(self):
        stream = Stream("order", 1, 2)
        stream.close()
        stream.close()  # harmless
        for call in (lambda: stream.insert(frames.plain(1)), stream.retrieve, stream.end,
                     stream.flush, stream.statistics):
            with pytest.raises(WexlorError, match="closed") as raised:
                call()
            assert raised.value.status == Status.INVALID_ARGUMENT

    @pytest.mark.parametrize("call", [
        lambda stream: stream.retrieve(single="yes"),
        lambda stream: stream.retrieve(size=True),
        lambda stream: stream.retrieve_into(b"immutable"),
    ], ids=["single-str", "size-bool", "bytes-buffer"])
    def test_wrong_types(self, call):
        with Stream("order", 1, 2) as stream, pytest.raises(TypeError):
            call(stream)

    @pytest.mark.parametrize("call", [
        lambda stream: stream.insert(b""),
        lambda stream: stream.insert(bytearray()),
        lambda stream: stream.retrieve(size=0),
        lambda stream: stream.retrieve(size=-1),
    ], ids=["empty-bytes", "empty-bytearray", "size-0", "size-negative"])
    def test_bad_argument(self, call):
        with Stream("order", 1, 2) as stream, pytest.raises(WexlorError) as raised:
            call(stream)
        assert raised.value.status == Status.INVALID_ARGUMENT
        assert "INVALID_ARGUMENT" in str(raised.value)

    def test_not_a_live_handle(self):
        """A block of zeros in place of the handle is not a live handle for any call."""
        fake = ctypes.create_string_buffer(1 << 16)
        with Stream("order", 1, 2) as stream:
            live = stream._handle
            stream._handle = ctypes.c_void_p(ctypes.addressof(fake))
            try:
                for call in (lambda: stream.insert(frames.plain(1)), stream.retrieve,
                             stream.flush, stream.statistics):
                    with pytest.raises(WexlorError, match="CORRUPTED_HANDLE") as raised:
                        call()
                    assert raised.value.status == Status.CORRUPTED_HANDLE
            finally:
                stream._handle = live
            assert stream.statistics().received_frames == 0

    def test_buffers_of_every_kind_are_accepted(self):
        data = Record(1, frames.plain(1)).to_bytes()
        with Stream("order", 1, 10) as stream:
            for buffer in (data, bytearray(data), memoryview(data), memoryview(bytearray(data)),
                           Record(1, frames.plain(1))):
                assert stream.insert(buffer) == (len(data), False, Status.OK)
            assert stream.statistics().queued_frames == 5
