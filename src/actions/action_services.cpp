/*
 * Finds the app's registered action services, or falls back to one shared default-constructed
 * instance.
 */
#include "actions/action_services.h"


namespace tirnel::actions {

const ActionServices& action_services(shell::App& app) {
  static const ActionServices none;
  const std::shared_ptr<ActionServices> services = app.state<ActionServices>();
  return services ? *services : none;
}

}  // namespace tirnel::actions
