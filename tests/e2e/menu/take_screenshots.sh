#!/bin/sh
# Pictures of the menu, the mode window's pages, the house ad and the options panel at
# 1280x720, 2400x1080 and 1024x768, in English and Russian, for looking at by eye:
#   tests/e2e/menu/take_screenshots.sh [out-dir]     (needs xvfb-run and a built game)
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
game="$root/build/app/spooker"
out=${1:-/tmp/spooker-menu-shots}
for size in 1280x720 2400x1080 1024x768; do
  for lang in en ru; do
    dir="$out/$size-$lang"
    rm -rf "$dir"
    mkdir -p "$dir"
    russian=""
    [ "$lang" = ru ] && russian='{"click": "Canvas/UI/RussianButton"}, {"wait": 0.2},'
    cat > "$dir/script.json" <<JSON
[
 {"wait": 0.1},
 {"click": "ConsentCanvas/ConsentWindow/Panel/AgreeButton"},
 {"expect_log": "SCENE: loaded 'Menu'", "timeout": 10},
 {"expect": "house_ad.initialized", "equals": true},
 $russian
 {"screenshot": "$dir/menu.png"},
 {"key": "Tab", "action": "press"}, {"wait": 0.1},
 {"screenshot": "$dir/menu-keys.png"},
 {"click": "Canvas/UI/StartButton"}, {"wait": 0.1},
 {"screenshot": "$dir/modes.png"},
 {"click": "Canvas/GameModeWindow/Panel/LevelsButton"}, {"wait": 0.1},
 {"screenshot": "$dir/levels.png"},
 {"click": "Canvas/GameModeWindow/Panel/MultiplayerButton"}, {"wait": 0.1},
 {"screenshot": "$dir/online.png"},
 {"click": "Canvas/GameModeWindow/Panel/GameModesButton"}, {"wait": 0.1},
 {"click": "Canvas/GameModeWindow/Panel/GameModes/DefaultCard/PlayDefModeButton"}, {"wait": 0.1},
 {"screenshot": "$dir/bonuses.png"},
 {"click": "Canvas/GameModeWindow/Panel/Bonuses/Extras/MapButton"}, {"wait": 1},
 {"screenshot": "$dir/house-ad.png"},
 {"click": "HouseAd/Card/CloseButton"}, {"wait": 0.2},
 {"key": "Escape", "action": "press"}, {"wait": 0.1},
 {"key": "Escape", "action": "press"}, {"wait": 0.1},
 {"click": "Canvas/UI/OptionsButton"}, {"wait": 0.1},
 {"screenshot": "$dir/options.png"}
]
JSON
    SPOOKER_PING_ADDRESS=127.0.0.1 xvfb-run -a -s "-screen 0 2400x1200x24" "$game" --data-dir "$dir/data" \
      --fixed-dt 0.02 --window "$size" --script "$dir/script.json" > "$dir/out.txt" 2> "$dir/log.txt"
    echo "$dir: $(tail -1 "$dir/out.txt")"
  done
done
