<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Playback</name>
    <message>
        <source>帧: %1/%2 时间: %3</source>
        <translation>Frame %1/%2  Time %3</translation>
    </message>
    <message>
        <source>多节</source>
        <translation>Parts</translation>
    </message>
    <message>
        <source>%1/%2节</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>正在打开</source>
        <translation>Opening</translation>
    </message>
    <message>
        <source>正在打开第%1节</source>
        <translation>Opening section %1</translation>
    </message>
    <message>
        <source>读取声音失败</source>
        <translation>Cannot read the sound</translation>
    </message>
    <message>
        <source>打开声音设备失败</source>
        <translation>Cannot open the sound device</translation>
    </message>
    <message>
        <source>播放声音失败</source>
        <translation>Cannot play the sound</translation>
    </message>
    <message>
        <source>设置定时器失败</source>
        <translation>Cannot set the timers</translation>
    </message>
    <message>
        <source>解压缩2失败</source>
        <translation>Cannot unpack the sound</translation>
    </message>
    <message>
        <source>高度无损解压缩出错</source>
        <translation>A lossless picture block cannot be unpacked</translation>
    </message>
    <message>
        <source>解压缩1出错</source>
        <translation>A picture block cannot be unpacked</translation>
    </message>
    <message>
        <source>声音无法解压: %1</source>
        <translation>The sound cannot be unpacked: %1</translation>
    </message>
    <message>
        <source>The key frame index of this recording cannot be used: %1. Seeking starts from the first frame.</source>
        <translation>The key frame index of this recording cannot be used: %1. Seeking starts from the first frame.</translation>
    </message>
</context>
<context>
    <name>TControlForm</name>
    <message>
        <source>输入的数据有误</source>
        <translation>Not a frame number of this recording</translation>
    </message>
    <message>
        <source>控制</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>帧: 10000:10000 时间: 00:00/30:00</source>
        <translation>Frame 10000/10000  Time 00:00/30:00</translation>
    </message>
    <message>
        <source>缺省</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>重新开始</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>快放</source>
        <translation>Fast</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>多节</source>
        <translation>Parts</translation>
    </message>
    <message>
        <source>定位</source>
        <translation>Seek</translation>
    </message>
    <message>
        <source>前一帧</source>
        <translation>Prev</translation>
    </message>
    <message>
        <source>后一帧</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>当前帧:</source>
        <translation>Frame:</translation>
    </message>
    <message>
        <source>关键帧</source>
        <translation>Key frames</translation>
    </message>
    <message>
        <source>关键帧的位置: 点击转到关键帧</source>
        <translation>Where the key frames are: click one to go to it</translation>
    </message>
    <message>
        <source>从第一帧重新播放</source>
        <translation>Play again from the first frame</translation>
    </message>
    <message>
        <source>暂停或继续播放</source>
        <translation>Pause or go on playing</translation>
    </message>
    <message>
        <source>停止播放并关闭播放器</source>
        <translation>Stop playing and close the player</translation>
    </message>
    <message>
        <source>以五倍速度无声快放</source>
        <translation>Play five times as fast, without sound</translation>
    </message>
    <message>
        <source>打开播放菜单</source>
        <translation>Open the playback menu</translation>
    </message>
    <message>
        <source>选择要播放的节; 按钮上是正在播放的节和节数</source>
        <translation>Choose the part to play; the button shows the part playing and the number of parts</translation>
    </message>
    <message>
        <source>定位</source>
        <comment>panel</comment>
        <translation>Seek panel</translation>
    </message>
    <message>
        <source>显示或隐藏定位面板</source>
        <translation>Show or hide the seek panel</translation>
    </message>
    <message>
        <source>定位条</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>拖动或点击以选择要显示的帧</source>
        <translation>Drag or click to choose the frame to show</translation>
    </message>
    <message>
        <source>前一帧</source>
        <comment>accessible name</comment>
        <translation>Previous frame</translation>
    </message>
    <message>
        <source>暂停并显示前一帧</source>
        <translation>Pause and show the previous frame</translation>
    </message>
    <message>
        <source>后一帧</source>
        <comment>accessible name</comment>
        <translation>Next frame</translation>
    </message>
    <message>
        <source>暂停并显示后一帧</source>
        <translation>Pause and show the next frame</translation>
    </message>
    <message>
        <source>输入帧号, 按回车或定位转到该帧</source>
        <translation>Type a frame number; Enter or Seek goes to that frame</translation>
    </message>
    <message>
        <source>定位</source>
        <comment>go to frame</comment>
        <translation>Go to frame</translation>
    </message>
    <message>
        <source>转到输入的帧</source>
        <translation>Go to the frame typed in the box</translation>
    </message>
</context>
<context>
    <name>TJdForm</name>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>正在打开</source>
        <translation>Opening</translation>
    </message>
</context>
<context>
    <name>TMmForm</name>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>请输入播放密码:</source>
        <translation>Play password:</translation>
    </message>
    <message>
        <source>确定(&amp;Y)</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>取消(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Please enter the password</translation>
    </message>
    <message>
        <source>密码不对</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>密码不对,请重新输入</source>
        <translation>Wrong password, please try again</translation>
    </message>
</context>
<context>
    <name>TPlayForm</name>
    <message>
        <source>全屏幕</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>显示时间</source>
        <translation>Show time</translation>
    </message>
    <message>
        <source>自动缩放</source>
        <translation>Scale to fit</translation>
    </message>
    <message>
        <source>循环播放</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>重新开始</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>快速播放</source>
        <translation>Fast play</translation>
    </message>
    <message>
        <source>记住播放位置</source>
        <translation>Remember where I stopped</translation>
    </message>
    <message>
        <source>播放速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>控制窗体</source>
        <translation>Control window</translation>
    </message>
    <message>
        <source>结束自动退出</source>
        <translation>Exit at end</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>Resume</name>
    <message>
        <source>从头开始</source>
        <translation>Start over</translation>
    </message>
    <message>
        <source>从 %1 继续</source>
        <translation>Continue from %1</translation>
    </message>
</context>
<context>
    <name>Keys</name>
    <message>
        <source>按键一览</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>播放 / 暂停</source>
        <translation>Play / pause</translation>
    </message>
    <message>
        <source>后退 / 前进 5 秒</source>
        <translation>Back / forward 5 seconds</translation>
    </message>
    <message>
        <source>后退 / 前进 10 秒</source>
        <translation>Back / forward 10 seconds</translation>
    </message>
    <message>
        <source>上一帧 / 下一帧 (暂停)</source>
        <translation>Previous / next frame (pauses)</translation>
    </message>
    <message>
        <source>减速 / 加速</source>
        <translation>Slower / faster</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>全屏幕</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>跳到 0% - 90%</source>
        <translation>Jump to 0% - 90%</translation>
    </message>
    <message>
        <source>第一帧 / 最后一帧</source>
        <translation>First / last frame</translation>
    </message>
    <message>
        <source>上一节 / 下一节</source>
        <translation>Previous / next section</translation>
    </message>
</context>
</TS>
