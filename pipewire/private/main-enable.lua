-- The main part of the private WirePlumber, in place of its stock list: the
-- metadata, client access without the flatpak portal (it needs D-Bus), and
-- default nodes kept in memory. No ALSA, V4L2 or libcamera monitor and no
-- suspending of idle nodes.
load_module("metadata")
default_access.properties["enable-flatpak-portal"] = false
default_access.enable()
load_module("default-nodes", { ["use-persistent-storage"] = false })
