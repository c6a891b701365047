#include "ruv/app_context.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<Ruv::ITSLAppContext> g_context;
}  // namespace

namespace Ruv {
ITSLAppContext* GetAppContext() { return g_context.Get(); }
}  // namespace Ruv

namespace host {
void InstallAppContext(Ruv::ITSLAppContext* context) { g_context.Install(context); }
}  // namespace host
