/*
 * Holds the installed web-view service and returns it, or null before installation or after null
 * is installed.
 */
#include "webview/unify_webview.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<IUnifyWebViewService> g_service;
}  // namespace

namespace Ruv {
IUnifyWebViewService* GetUnifyWebViewService() { return g_service.Get(); }
}  // namespace Ruv

namespace host {
void InstallUnifyWebViewService(IUnifyWebViewService* service) { g_service.Install(service); }
}  // namespace host
