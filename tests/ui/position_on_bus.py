# Reads, as a screen reader does over the accessibility bus, the description of the player's label
# named "Position", until it is WANTED or TIMEOUT seconds have passed; prints what it read last.
#   /usr/bin/python3 position_on_bus.py WANTED TIMEOUT
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def descriptions(node):
    try:
        if node.get_name() == "Position":
            yield node.get_description()
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from descriptions(child)
    except gi.repository.GLib.GError:
        # An object gone while it was read, as a window closed meanwhile.
        return


wanted, timeout = sys.argv[1], float(sys.argv[2])
last = None
end = time.monotonic() + timeout
while time.monotonic() < end:
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None:
            continue
        for description in descriptions(application):
            last = description
            if description == wanted:
                print(description)
                sys.exit(0)
    time.sleep(0.1)
print("last read: %r" % (last,))
sys.exit(1)
