// GenerationGuard: a counter that long operations capture as a token and check after every await.
//
// advance() whenever the owner, account or page load changes; a result computed under an old token is
// dropped (isCurrent(token) is false). Plain value type, UI thread.
#pragma once

#include <cstdint>

namespace zota {

class GenerationGuard {
 public:
  using Token = std::uint64_t;

  Token token() const { return generation_; }
  // Invalidates every token handed out so far and returns the new one.
  Token advance() { return ++generation_; }
  bool isCurrent(Token token) const { return token == generation_; }

 private:
  Token generation_ = 0;
};

}  // namespace zota
