#pragma once
// ScriptBatch: the plug-in's script texts for the page, gathered so that the values and curves of
// one tick cost the page one evaluation. Texts are joined by ";\n" (each is a complete call
// statement); a text longer than kBatchableScriptBytes goes on its own, and a batch that reaches
// kMaxBatchBytes goes at once. Used by both system web views (Linux and Windows). Main thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tc::webview {

class ScriptBatch {
 public:
  static constexpr std::size_t kBatchableScriptBytes = 64 * 1024;
  static constexpr std::size_t kMaxBatchBytes = 512 * 1024;

  // Adds `script`; `send` is called with each text that must go to the page now (the batch
  // before a long text, the long text itself, or a batch that has grown to kMaxBatchBytes).
  template <typename Send>
  void Add(std::string_view script, Send&& send) {
    if (script.empty()) return;
    if (script.size() > kBatchableScriptBytes) {
      Flush(send);
      send(std::string(script));
      return;
    }
    if (!mBatch.empty()) mBatch += ";\n";
    mBatch += script;
    if (mBatch.size() >= kMaxBatchBytes) Flush(send);
  }

  // Hands the gathered texts, as one, to `send` (nothing when empty).
  template <typename Send>
  void Flush(Send&& send) {
    if (mBatch.empty()) return;
    std::string batch = std::move(mBatch);
    mBatch.clear();
    send(std::move(batch));
  }

  // Forgets what was gathered (a new page is loading: those calls were for the old one).
  void Clear() { mBatch.clear(); }
  bool Empty() const { return mBatch.empty(); }

 private:
  std::string mBatch;
};

}  // namespace tc::webview
