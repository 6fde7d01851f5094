"""Runs a Wine program with a time limit, for tests whose program may hang or crash."""
import subprocess
import tempfile


def run_limited(argv, cwd, limit, env=None):
    """(exit code, output) of `wine ARGV...`; exit code None when the program did not end
    within `limit` seconds, in which case every program of the test's prefix is ended."""
    # Output into a file, not a pipe: Wine's helper processes keep a pipe open for seconds.
    with tempfile.TemporaryFile() as out:
        try:
            proc = subprocess.run(["wine"] + list(argv), cwd=cwd, env=env, stdout=out,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=limit)
            code = proc.returncode
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], check=False)
            code = None
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")
