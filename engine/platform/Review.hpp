#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Input.hpp"
#include "engine/core/Log.hpp"
#include "engine/platform/LaterFrame.hpp"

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

}  // namespace eng
