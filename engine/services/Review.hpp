#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/services/LaterFrame.hpp"

namespace eng {

// The store's in-app review flow: request a flow, then launch it with the token it gave.
enum class ReviewErrorCode { NoError = 0, PlayStoreNotFound = 1, ErrorRequestingFlow = 2, ErrorLaunchingFlow = 3 };
const char* ReviewErrorName(ReviewErrorCode e);

struct ReviewInfo {
  std::string token;
};

class ReviewOp : public LaterFrameOp {
 public:
  using LaterFrameOp::LaterFrameOp;
  ReviewErrorCode error = ReviewErrorCode::NoError;
  std::optional<ReviewInfo> info;  // the request's token, without error
};

class ReviewClient {
 public:
  virtual ~ReviewClient() = default;
  virtual std::shared_ptr<ReviewOp> RequestReviewFlow() = 0;
  virtual std::shared_ptr<ReviewOp> LaunchReviewFlow(const ReviewInfo& info) = 0;
};

class StoreReview {
 public:
  virtual ~StoreReview() = default;
  virtual std::unique_ptr<ReviewClient> CreateClient() = 0;
};

// What the stand-in's flows end with; chosen by the setting review.outcome.
enum class ReviewOutcome { Completed, RequestError, LaunchError };
// "completed", "request_error", "launch_error"; anything else is none.
std::optional<ReviewOutcome> ParseReviewOutcome(std::string_view text);

// Each step answers in a later frame as `outcome` says; counts what was asked.
class StandInStoreReview : public StoreReview {
 public:
  StandInStoreReview(const Time& time, Log& log) : time_(time), log_(log) {}
  ReviewOutcome outcome = ReviewOutcome::Completed;
  int clients = 0;
  int requests = 0;
  int launches = 0;

  std::unique_ptr<ReviewClient> CreateClient() override;

 private:
  friend class StandInReviewClient;
  const Time& time_;
  Log& log_;
};

}  // namespace eng
