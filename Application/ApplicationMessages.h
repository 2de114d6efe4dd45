#pragma once
// What the program itself tells the player at start-up, in one place. The texts are UTF-8;
// the message box shows them as they stand.
namespace kestrin {
namespace appmsg {

// The window could not be made or the boot script could not be read.
constexpr char kStartError[] =
    "ウィンドウの生成に失敗したか、起動スクリプトの読み込みに失敗したため、エンジンを起動できません。";
constexpr char kStartErrorCaption[] = "起動エラー";
// A script or other code of the game has another name (a hard link the player's programs may have
// made) not found in the game folder; a copy that keeps hard links ("cp -a") keeps
// that: around the file's name, then the same in English with the file's name again.
constexpr char kLinkedCodeBefore[] = "ゲームフォルダのファイル「";
constexpr char kLinkedCodeAfter[] =
    "」には、ゲームフォルダの中に見つからない別の名前（ハードリンク）があるため、ゲームのコードとして読み込めませんでした。"
    "ハードリンクを保たずにゲームフォルダをコピーし（「cp -a --no-preserve=links フォルダ コピー先」）、"
    "そのコピーから起動してください。";
constexpr char kLinkedCodeEnglish[] =
    " has more than one name (a hard link, as \"cp -al\" or a deduplicating tool makes them), another of them "
    "not found in the game folder, and was not read as the game's code: copy the game folder without its hard links "
    "(\"cp -a --no-preserve=links FOLDER COPY\") and start the copy.";
constexpr char kLinkedCodeCaption[] = "ゲームフォルダのハードリンク";
// Folders of saves an earlier version kept for every game of a folder name, not read: the folders,
// then what to do with the game's own save folder, then the same in English with the folders
// (one a line) and the save folder again.
constexpr char kOldSavesBefore[] =
    "以前のバージョンが、同じ名前のフォルダにあるすべてのゲームのために保存したセーブデータが次のフォルダにあります。"
    "どのゲームのものか分からないため、読み込んでいません：";
constexpr char kOldSavesMove[] =
    "このゲームのものであれば、そのフォルダを丸ごと次のフォルダの中へ移動してください。次回の起動時に中のファイルが取り込まれます"
    "（その後エンジンが書いた同じ名前のファイルは「.before-move」を付けて残されます）。"
    "別のゲームのものであれば、そのゲームを起動したときに表示されるフォルダへ移動してください：";
constexpr char kOldSavesEnglish[] =
    "Saves an earlier version kept for any game in a folder of this name are not read, as they may be another "
    "game's. If they are this game's, move the whole folder into the folder below: at the next start its files "
    "are taken in (a file of the same name written since is kept as <name>.before-move). If they are another "
    "game's, move the folder into the one that game names when it starts.";
constexpr char kOldSavesCaption[] = "以前のセーブデータ";
// Folders of saves of a game that is no longer where it was, of this game folder's name or of the
// same files (perhaps this game before an update), not read: the folders each with where their
// game was, then what to do with the game's own save folder, then the same in English.
constexpr char kFormerSavesBefore[] =
    "次のフォルダに、以前あった場所からなくなったゲームのセーブデータがあります"
    "（同じ名前のフォルダか同じファイル構成のゲームで、更新前のこのゲームかもしれません）。"
    "このゲームとはコードが異なるため、読み込んでいません：";
constexpr char kFormerSavesWas[] = "（以前の場所：";
constexpr char kFormerSavesWasEnd[] = "）";
constexpr char kFormerSavesMove[] =
    "このゲームのものであれば、そのフォルダを丸ごと次のフォルダの中へ移動してください。次回の起動時に中のファイルが取り込まれます"
    "（その後エンジンが書いた同じ名前のファイルは「.before-move」を付けて残されます）：";
constexpr char kFormerSavesEnglish[] =
    "Saves of a game that is no longer where it was (in a folder of this name, or of the same files: perhaps this "
    "game before an update) are not read, as its code is not this game's. If they are this game's, move the whole "
    "folder into the folder below: at the next start its files are taken in (a file of the same name written since "
    "is kept as <name>.before-move).";
constexpr char kFormerSavesCaption[] = "別の場所のセーブデータ";
// The game's window is larger than the desktop.
constexpr char kDesktopTooSmall[] = "デスクトップ解像度が不足しているため起動できません。";

}  // namespace appmsg
}  // namespace kestrin
