'''UDisks2 for Velmux's tests: python-dbusmock's object manager at /org/freedesktop/UDisks2 with the
cards a test adds and removes, each a drive and a block device whose file system is "mounted" where the
test says. Filesystem.Unmount and Drive.PowerOff record their calls in order (GetRecordedCalls); an
Unmount of a card set busy is refused with UDisks2's DeviceBusy error.
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.DBus.ObjectManager'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

BLOCK_IFACE = 'org.freedesktop.UDisks2.Block'
FILESYSTEM_IFACE = 'org.freedesktop.UDisks2.Filesystem'
DRIVE_IFACE = 'org.freedesktop.UDisks2.Drive'

calls = []
busy = set()


def drive_path(name):
    return '/org/freedesktop/UDisks2/drives/' + name


def block_path(name):
    return '/org/freedesktop/UDisks2/block_devices/' + name + '1'


def unmount(block, options):
    calls.append('Unmount ' + block.path)
    if block.path in busy:
        raise dbus.exceptions.DBusException('Error unmounting: target is busy',
                                            name='org.freedesktop.UDisks2.Error.DeviceBusy')
    block.UpdateProperties(FILESYSTEM_IFACE, {'MountPoints': dbus.Array([], signature='ay')})


def power_off(drive, options):
    calls.append('PowerOff ' + drive.path)


def load(mock, parameters):
    pass


@dbus.service.method(MOCK_IFACE, in_signature='sssss', out_signature='')
def AddCard(self, name, mount_point, label, uuid, id_type):
    drive = drive_path(name)
    block = block_path(name)
    self.AddObject(drive, DRIVE_IFACE, {
        'Vendor': 'Velmux', 'Model': 'Card reader', 'ConnectionBus': 'usb',
        'Removable': True, 'MediaRemovable': True, 'Ejectable': True, 'CanPowerOff': True,
    }, [])
    mockobject.objects[drive].AddMethod(DRIVE_IFACE, 'PowerOff', 'a{sv}', '', power_off)
    self.AddObject(block, BLOCK_IFACE, {
        'Device': dbus.ByteArray(('/dev/' + name + '1').encode() + b'\0'),
        'Drive': dbus.ObjectPath(drive), 'IdLabel': label, 'IdType': id_type, 'IdUUID': uuid,
        'IdUsage': 'filesystem', 'HintIgnore': False, 'HintSystem': False, 'Size': dbus.UInt64(8 << 20),
    }, [])
    filesystem = mockobject.objects[block]
    filesystem.AddProperties(FILESYSTEM_IFACE, {
        'MountPoints': dbus.Array([dbus.ByteArray(mount_point.encode() + b'\0')], signature='ay'),
    })
    filesystem.AddMethod(FILESYSTEM_IFACE, 'Unmount', 'a{sv}', '', unmount)
    self.object_manager_emit_added(drive)
    self.object_manager_emit_added(block)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveCard(self, name):
    for path in (block_path(name), drive_path(name)):
        self.object_manager_emit_removed(path)
        self.RemoveObject(path)


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='')
def SetBusy(self, name, is_busy):
    if is_busy:
        busy.add(block_path(name))
    else:
        busy.discard(block_path(name))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def GetRecordedCalls(self):
    return dbus.Array(calls, signature='s')
