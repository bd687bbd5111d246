/*
 * Imitates a store's review flow, with the outcome read from the StandInStoreReview that made the
 * client. A successful request puts a ReviewInfo in its operation, which the caller then passes to
 * the launch. Failures travel in the operation's error, so both steps return an operation either
 * way.
 */
#include "engine/platform/desktop/DesktopFacilities.hpp"

namespace eng {

std::optional<ReviewOutcome> ParseReviewOutcome(std::string_view text) {
  if (text == "completed") return ReviewOutcome::Completed;
  if (text == "request_error") return ReviewOutcome::RequestError;
  if (text == "launch_error") return ReviewOutcome::LaunchError;
  return std::nullopt;
}

class StandInReviewClient : public ReviewClient {
 public:
  explicit StandInReviewClient(StandInStoreReview& store) : store_(store) {}

  std::shared_ptr<ReviewOp> RequestReviewFlow() override {
    ++store_.requests;
    auto op = std::make_shared<ReviewOp>(store_.time_, 1);
    if (store_.outcome == ReviewOutcome::RequestError) {
      op->error = ReviewErrorCode::ErrorRequestingFlow;
    } else {
      // The count is raised before this, so a first token ends in 1, and the numbering runs on
      // across clients of one store.
      op->info = ReviewInfo{"stand-in-review-" + std::to_string(store_.requests)};
    }
    return op;
  }

  std::shared_ptr<ReviewOp> LaunchReviewFlow(const ReviewInfo& info) override {
    ++store_.launches;
    auto op = std::make_shared<ReviewOp>(store_.time_, 1);
    if (store_.outcome == ReviewOutcome::LaunchError) {
      op->error = ReviewErrorCode::ErrorLaunchingFlow;
    } else {
      store_.log_.Info("Store review shown (stand-in): " + info.token);
    }
    return op;
  }

 private:
  // Not owned: the store must outlive its clients.
  StandInStoreReview& store_;
};

std::unique_ptr<ReviewClient> StandInStoreReview::CreateClient() {
  ++clients;
  return std::make_unique<StandInReviewClient>(*this);
}

}  // namespace eng
