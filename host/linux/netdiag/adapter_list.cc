#include "netdiag/adapter_list.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <cstdio>

#include "netdiag/icmp_socket.h"

namespace host::linux_host::netdiag {
namespace {

std::string MacText(const sockaddr_ll& link) {
  std::string text;
  for (int i = 0; i < link.sll_halen && i < 8; ++i) {
    char byte[4];
    snprintf(byte, sizeof(byte), i == 0 ? "%02x" : ":%02x", link.sll_addr[i]);
    text += byte;
  }
  return text;
}

AdapterRecord& AdapterNamed(std::vector<AdapterRecord>& adapters, const std::string& name) {
  for (AdapterRecord& adapter : adapters) {
    if (adapter.name == name) return adapter;
  }
  adapters.emplace_back();
  adapters.back().name = name;
  return adapters.back();
}

}  // namespace

bool ListAdapters(bool ipv4_only, NetworkInfoResult* result) {
  ifaddrs* list = nullptr;
  if (result == nullptr || getifaddrs(&list) != 0) return false;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    AdapterRecord& adapter = AdapterNamed(result->adapters, entry->ifa_name);
    adapter.active = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
    const sockaddr* address = entry->ifa_addr;
    if (address == nullptr) continue;
    if (address->sa_family == AF_PACKET) {
      adapter.mac_address = MacText(*reinterpret_cast<const sockaddr_ll*>(address));
    } else if (address->sa_family == AF_INET) {
      adapter.ipv4.push_back(IpAddress::FromSockaddr(address, sizeof(sockaddr_in)).ToText());
    } else if (address->sa_family == AF_INET6 && !ipv4_only) {
      adapter.ipv6.push_back(IpAddress::FromSockaddr(address, sizeof(sockaddr_in6)).ToText());
    }
  }
  freeifaddrs(list);
  return true;
}

}  // namespace host::linux_host::netdiag
