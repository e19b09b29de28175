<?php

namespace App\Jobs;

use Illuminate\Bus\Queueable;
use Illuminate\Contracts\Queue\ShouldQueue;
use Illuminate\Foundation\Bus\Dispatchable;
use Illuminate\Queue\InteractsWithQueue;
use Illuminate\Queue\SerializesModels;
use Illuminate\Support\Facades\DB;

class PingJob implements ShouldQueue
{
    use Dispatchable, InteractsWithQueue, Queueable, SerializesModels;

    public $tag;

    public function __construct(string $tag)
    {
        $this->tag = $tag;
    }

    public function handle()
    {
        // One row per run, so a test can see the worker really ran it.
        DB::table('pings')->insert([
            'tag' => $this->tag,
            'created_at' => now(),
        ]);
    }
}
