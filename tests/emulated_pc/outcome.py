"""How the harness's parts say what they do and why a run cannot go on."""


class Unavailable(Exception):
    """This machine cannot run the emulated PC: the test is skipped."""


class DownloadFailed(Unavailable):
    """The guest kernel cannot be fetched: skipped, except in CI."""


class Fault(Exception):
    """The check failed, or the harness met something it cannot work with."""


def say(text):
    print(f"emulated_pc: {text}", flush=True)
