# A fake IBus daemon of our own on a private bus, for the test of a peer that floods the game
# with signals. It owns org.freedesktop.IBus, makes one input context, and once the game's
# context gets the focus sends it preedits and lookup tables as fast as it can:
#   - the first time, FLOOD of them (each with a new text), then the last state the game must
#     show: the preedit hidden, the word "done" committed and Return handed back;
#   - the next time the focus comes (the game's second input), for ever.
# The count sent so far goes to COUNT_FILE now and then.
# Run by the system python: python3 flood_daemon.py READY_FILE COUNT_FILE FLOOD
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

CONTEXT = "/org/freedesktop/IBus/InputContext_1"
CONTEXT_INTERFACE = "org.freedesktop.IBus.InputContext"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.IBus">
    <method name="CreateInputContext"><arg direction="in" type="s"/><arg direction="out" type="o"/></method>
    <method name="CurrentInputContext"><arg direction="out" type="o"/></method>
  </interface>
  <interface name="org.freedesktop.IBus.InputContext">
    <method name="ProcessKeyEvent">
      <arg direction="in" type="u"/><arg direction="in" type="u"/><arg direction="in" type="u"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="SetCursorLocation">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
      <arg direction="in" type="i"/>
    </method>
    <method name="SetCapabilities"><arg direction="in" type="u"/></method>
    <method name="FocusIn"/>
    <method name="FocusOut"/>
    <method name="Reset"/>
    <method name="Destroy"/>
    <property name="ClientCommitPreedit" type="(b)" access="write"/>
  </interface>
</node>
"""


def text(string):
    return GLib.Variant("(sa{sv}sv)", (
        "IBusText", {}, string, GLib.Variant("(sa{sv}av)", ("IBusAttrList", {}, []))))


def table(words, cursor):
    return GLib.Variant("(sa{sv}uubbiavav)", (
        "IBusLookupTable", {}, 5, cursor, True, True, 0, [text(w) for w in words], []))


class Daemon:
    def __init__(self, ready_file, count_file, flood):
        self.ready_file = ready_file
        self.count_file = count_file
        self.flood = flood
        self.sent = 0
        self.phase = 0  # 0: waiting; 1: first flood; 2: first flood over; 3: flooding for ever
        self.client = None
        self.connection = None

    def emit(self, member, args):
        self.connection.emit_signal(self.client, CONTEXT, CONTEXT_INTERFACE, member, args)

    def signal(self, member, args):
        message = Gio.DBusMessage.new_signal(CONTEXT, CONTEXT_INTERFACE, member)
        message.set_destination(self.client)
        message.set_body(args)
        return message

    def prebuild(self):
        # Messages made once and sent as copies: as fast as the bus takes them.
        self.prebuilt = []
        for i in range(64):
            words = ["w%d" % i] + ["c%d" % j for j in range(20)]
            self.prebuilt.append(self.signal("UpdatePreeditText", GLib.Variant("(vub)", (text("flood%d" % i), 3, True))))
            self.prebuilt.append(self.signal("UpdateLookupTable", GLib.Variant("(vb)", (table(words, i % 5), True))))

    def pump(self):
        for _ in range(500):
            if self.phase == 1 and self.sent >= self.flood:
                self.emit("UpdatePreeditText", GLib.Variant("(vub)", (text(""), 0, False)))
                self.emit("HideLookupTable", None)
                self.emit("CommitText", GLib.Variant("(v)", (text("done"),)))
                self.emit("ForwardKeyEvent", GLib.Variant("(uuu)", (0xFF0D, 28, 0)))
                self.emit("ForwardKeyEvent", GLib.Variant("(uuu)", (0xFF0D, 28, 1 << 30)))
                self.phase = 2
                self.write_count()
                return False
            for message in self.prebuilt[(self.sent % 64) * 2:(self.sent % 64) * 2 + 2]:
                self.connection.send_message(message.copy(), Gio.DBusSendMessageFlags.NONE)
            self.sent += 1
        if self.sent % 2000 == 0:
            self.write_count()
        return True

    def write_count(self):
        with open(self.count_file + ".new", "w") as out:
            out.write("%d %d\n" % (self.phase, self.sent))
        os.replace(self.count_file + ".new", self.count_file)

    def method_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "CreateInputContext":
            invocation.return_value(GLib.Variant("(o)", (CONTEXT,)))
        elif method == "CurrentInputContext":
            invocation.return_value(GLib.Variant("(o)", (CONTEXT,)))
        elif method == "ProcessKeyEvent":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        else:
            if method == "FocusIn" and self.phase in (0, 2):
                self.client = sender
                self.phase += 1
                self.prebuild()
                GLib.idle_add(self.pump)
            invocation.return_value(None)

    def set_property(self, *args):
        return True

    def acquired(self, connection, name):
        self.connection = connection
        node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
        connection.register_object(
            "/org/freedesktop/IBus", node.interfaces[0], self.method_call, None, None)
        connection.register_object(CONTEXT, node.interfaces[1], self.method_call, None, self.set_property)
        with open(self.ready_file, "w") as out:
            out.write("ready\n")


def main():
    daemon = Daemon(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(connection, "org.freedesktop.IBus", Gio.BusNameOwnerFlags.NONE,
                                   daemon.acquired, lambda *_: loop.quit())
    connection.connect("closed", lambda *_: loop.quit())
    loop.run()


main()
