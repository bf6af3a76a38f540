#include "core.h"

#include "work/spaces.h"

namespace pluro {

namespace {
std::shared_ptr<const store::Clock> orSystemClock(std::shared_ptr<const store::Clock> clock) {
  return clock ? std::move(clock) : std::make_shared<store::SystemClock>();
}
}  // namespace

Core::Core(CoreOptions options)
    : clock_(orSystemClock(std::move(options.clock))),
      events_(options.log),
      store_(options.databasePath, *clock_, store::schemaMigrations(), options.log) {
  work::registerSpaceCommands(registry_, store_);
}

Core::~Core() { dispatcher_.reset(); }

bridge::Dispatcher& Core::dispatcher() {
  if (!dispatcher_) dispatcher_ = std::make_unique<bridge::Dispatcher>(registry_);
  return *dispatcher_;
}

}  // namespace pluro
