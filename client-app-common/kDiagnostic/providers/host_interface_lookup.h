// Finding an interface of another host module through the message-queue service.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_HOST_INTERFACE_LOOKUP_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_HOST_INTERFACE_LOOKUP_H_

namespace diagnostic {

// The interface `class_id` of the host module `module_id`, of the type the class id names;
// null when the service, the module or the interface is missing.
void* FindHostInterface(const char* module_id, const char* class_id);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_HOST_INTERFACE_LOOKUP_H_
