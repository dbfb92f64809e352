# A client on the accessibility bus, as a screen reader is: it listens to every object, window and
# focus event of the applications on the bus, and on each reads what changed (the source's name, role,
# states, text and value), which the application answers on its interface thread. Prints "ready" once
# it listens; runs until it is stopped. Needs Debian's python3-gi and gir1.2-atspi-2.0:
#   /usr/bin/python3 bench/atspi_client.py
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def on_event(event):
    try:
        source = event.source
        source.get_name()
        source.get_role_name()
        source.get_state_set()
        text = source.get_text_iface()
        if text is not None:
            text.get_text(0, -1)
        value = source.get_value_iface()
        if value is not None:
            value.get_current_value()
    except Exception:
        # An object gone before it was read, as a window closed meanwhile.
        pass


listener = Atspi.EventListener.new(on_event)
for kind in ("object:", "window:", "focus:"):
    listener.register(kind)
print("ready", flush=True)
Atspi.event_main()
