// The StatusNotifierWatcher's D-Bus interface as tray hosts publish it. The
// app only calls it; the hosts that stand in for a desktop panel (the native
// tests' and the benchmark's) serve it.
#pragma once

namespace vantro {

inline constexpr char kWatcherInterfaceXml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace vantro
