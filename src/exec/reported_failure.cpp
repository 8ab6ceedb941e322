#include "exec/handlers.h"

namespace pellux {

Failure reportedFailure(const HandlerContext& context) {
  if (context.failure.setByCommand && context.failure.failure) return context.failure.failure;
  if (const Failure& client = context.session.client.failure()) return client;
  return Failure{FailureCause::UnspecifiedFailure};
}

}  // namespace pellux
