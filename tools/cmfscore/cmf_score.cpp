#include "cmf_score.h"

#include "cmf_image.h"
#include "music_stream.h"
#include "score_parser.h"

namespace cmfscore {

Result CompileScore(std::string_view text) {
    try {
        const Score score = ParseScore(text);
        return {LayOutCmf(score, EncodeMusic(score)), ""};
    } catch (const ScoreError& e) {
        return {{}, "line " + std::to_string(e.line) + ": " + e.what()};
    }
}

}  // namespace cmfscore
