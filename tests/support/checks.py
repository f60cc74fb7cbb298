"""What the Python tests of the built programs share, whether or not they
need a display: a failure of their own, the check that raises it, the
environment a program is started with, and the writes read back from the
recording port library's file.

Import it with bytecode off (sys.dont_write_bytecode), so that nothing is
left in the source tree.
"""

import os


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def environment_without(*names, **settings):
    """This process's environment without `names`, then with `settings`."""
    env = {k: v for k, v in os.environ.items() if k not in names}
    env.update(settings)
    return env


def read_recording(path):
    """The (address, byte) of each write the recording library made to
    `path`, in order; none when it made no file."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [tuple(int(v) for v in line.split()[:2]) for line in f if line.strip()]
