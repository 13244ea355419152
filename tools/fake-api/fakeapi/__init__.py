# The fake client API: the response cipher, fixtures and scenarios, and the HTTP server.
import sys


def say(text):
    """One line on stderr; the server is otherwise quiet."""
    sys.stderr.write("fake-api: %s\n" % text)
    sys.stderr.flush()
