"""A Stream used from several threads at once: ctypes lets go of the GIL during a call, so
without the stream's lock two calls would reach the handle together (a double free, a crash).
Each case runs in a child interpreter, so that a crash is reported as this test's failure
rather than ending the test run."""

import os
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

PRELUDE = textwrap.dedent("""
    import threading
    import time
    import wexlor
    from wexlor import Record, Status, Stream, WexlorError

    def batch(first, count, size=200):
        return b"".join(Record(t, t.to_bytes(8, "little") * (size // 8)).to_bytes()
                        for t in range(first, first + count))

    records = batch(0, 400)

    def started(*targets):
        threads = [threading.Thread(target=target) for target in targets]
        for thread in threads:
            thread.start()
        return threads
""")

CASES = {
    # Two inserting threads and a retrieving one, as a sniffer's callback inserts while the
    # main thread retrieves: every record comes out exactly once.
    "insert-insert-retrieve": """
        stream = Stream("ipv4-fragments", low=4, high=64)
        out = []
        done = threading.Event()

        def insert(first):
            for start in range(first, first + 20000, 10):
                data = batch(start, 10)
                while data:
                    result = stream.insert(data)
                    data = data[result.consumed:]

        def retrieve():
            while not done.is_set() or stream.statistics().queued_frames:
                out.extend(r.timestamp for r in stream.retrieve_records())

        retriever, = started(retrieve)
        for thread in started(lambda: insert(0), lambda: insert(1 << 40)):
            thread.join()
        stream.end()
        done.set()
        retriever.join()
        stream.close()
        assert sorted(out) == sorted([*range(20000), *range(1 << 40, (1 << 40) + 20000), 0])
        print("ok")
    """,
    # close() while other threads insert, retrieve and read the counters: close waits for the
    # call in progress, and every later call raises WexlorError (the stream is closed).
    "close-during-calls": """
        for round in range(200):
            stream = Stream("ipv4-fragments", low=2, high=1000)
            errors = []
            go = threading.Barrier(4)

            def keep_calling(call):
                go.wait()
                try:
                    while True:
                        call()
                except WexlorError as error:
                    errors.append(error.status)

            def insert():
                if stream.insert(records).status == Status.QUEUE_FULL:
                    stream.retrieve()

            threads = started(lambda: keep_calling(insert),
                              lambda: keep_calling(stream.retrieve_records),
                              lambda: keep_calling(stream.statistics))
            go.wait()
            time.sleep(round % 7 / 2000)
            stream.close()
            for thread in threads:
                thread.join()
            assert errors == [Status.INVALID_ARGUMENT] * 3, errors
        print("ok")
    """,
    # Threads that share a stream and close it themselves, twice over.
    "close-from-several-threads": """
        for round in range(50):
            stream = Stream("order", low=1, high=100)
            stream.insert(batch(0, 20))
            for thread in started(*[stream.close] * 4):
                thread.join()
            assert stream.closed
        print("ok")
    """,
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_threads_cannot_crash_a_stream(case, library_file):
    environment = dict(os.environ, WEXLOR_LIBRARY=library_file,
                       PYTHONPATH=os.path.join(ROOT, "python"))
    script = PRELUDE + textwrap.dedent(CASES[case])
    result = subprocess.run([sys.executable, "-c", script], env=environment, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                            check=False)
    assert result.returncode == 0 and result.stdout == "ok\n", \
        "exit %d\n%s" % (result.returncode, result.stderr[-3000:])


def test_a_stream_cannot_be_copied_or_pickled():
    import copy
    import pickle

    import wexlor
    with wexlor.Stream("order", 1, 2) as stream:
        for duplicate in (copy.copy, copy.deepcopy, pickle.dumps):
            with pytest.raises(TypeError, match="owns its handle"):
                duplicate(stream)
